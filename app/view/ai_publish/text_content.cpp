/*
 * Draws one text with a contrasting shadow and tells a drag from a tap. A press records where the
 * text was gripped; a move then starts a drag in which a snapshot follows the pointer while the
 * widget stays put. The release either reports the dropped corner in global coordinates or, after
 * a tap, opens the settings sheet. The widget never changes its own model or position: it reports
 * through its callbacks, and the receiver decides what to show next.
 */
#include "view/ai_publish/text_content.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "config/theme_store.h"
#include "utils/utils.h"
#include "widget/font_text.h"

namespace ai_publish {

namespace {

constexpr int kHoldMs = 500;  // the camera variant drags only after a hold this long

// Turns an sRGB channel from 0 to 1 into linear light, as the weighted sum in luminance() needs:
// 0.5 gives about 0.214.
double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

// The weights add up to 1, so black gives 0 and white gives 1.
double TextContent::luminance(const QColor& color) {
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// Pure red, at 0.2126, gets a black shadow; pure blue, at 0.0722, falls below the limit and gets a
// white one.
QColor TextContent::shadowColor(const QColor& color) {
    return luminance(color) >= 0.1 ? QColor(Qt::black) : QColor(Qt::white);
}

TextContent::TextContent(double left, double top, const TextModel& model, DragEnd onDragEnd, SettingText::Changed onChanged,
                         TextVariant variant, QWidget* parent)
    : QWidget(parent), _model(model), _onDragEnd(std::move(onDragEnd)), _onChanged(std::move(onChanged)), _variant(variant) {
    setObjectName(QStringLiteral("textContent"));
    setAttribute(Qt::WA_TranslucentBackground, true);
    // The position is in the parent's coordinates and is rounded to whole pixels.
    move(int(std::lround(left)), int(std::lround(top)));
    const QString title = _model.title.value_or(QString());
    _empty = title.isEmpty();
    if (_empty) {
        // Nothing to draw, tap or drag.
        setFixedSize(0, 0);
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        return;
    }
    const QColor color = Utils::fromColorString(_model.color);
    TextStyle style;
    style.fontSize = double(_model.fontSize.value_or(0));
    style.fontWeight = 500;
    style.color = color;
    _text = new FontText(title, style, this);
    _text->setObjectName(QStringLiteral("textContentText"));
    // Presses pass through the label, so this widget's own mouse handlers receive them.
    _text->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    _text->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* shadow = new QGraphicsDropShadowEffect(_text);
    shadow->setColor(shadowColor(color));
    shadow->setOffset(3, 3);
    // Offset 3 and blur 5 add up to 8, the allowance added to width and height below.
    shadow->setBlurRadius(5);
    _text->setGraphicsEffect(shadow);

    const QWidget* screen = parent ? parent->window() : nullptr;
    const int screenWidth = screen && screen->width() > 0 ? screen->width() : 400;
    const int screenHeight = screen && screen->height() > 0 ? screen->height() : 800;
    const int maxWidth = std::max(24, screenWidth - 24);
    // As wide as the text needs (plus room for its shadow), at most the screen less 24.
    const QRect needed = QFontMetrics(_text->font()).boundingRect(QRect(0, 0, maxWidth, 1000000), Qt::TextWordWrap | Qt::AlignCenter, title);
    const int width = std::min(maxWidth, needed.width() + 8);
    // heightForWidth() is not positive when the label cannot derive a height from a width; the
    // measured rectangle then serves instead.
    const int height = _text->heightForWidth(width) > 0 ? _text->heightForWidth(width) + 8 : needed.height() + 8;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (_variant == TextVariant::Camera) {
        // At most the screen less 200: longer text scrolls inside the overlay.
        const int maxHeight = std::max(40, screenHeight - 200);
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("textContentScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidgetResizable(true);
        scroll->setWidget(_text);
        // The scroll area must let presses through too, or no drag or tap would start in the
        // camera variant.
        scroll->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        column->addWidget(scroll);
        // The scroll bar shows only for a text taller than the limit, and then takes room of its
        // own beside the text rather than narrowing (and so re-wrapping) it.
        const bool overflows = height > maxHeight;
        scroll->setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        const int bar = overflows ? scroll->verticalScrollBar()->sizeHint().width() : 0;
        // On a window 800 high the limit is 600: a text needing 700 is cut to 600, and the widget
        // grows by the bar's width so that the lines keep theirs.
        setFixedSize(std::min(maxWidth + bar, width + bar), std::min(height, maxHeight));
    } else {
        column->addWidget(_text);
        setFixedSize(width, height);
    }
    setCursor(Qt::OpenHandCursor);
}

// The copy is a child of the window, so it would stay on screen if this widget were destroyed in
// the middle of a drag.
TextContent::~TextContent() {
    if (_copy) delete _copy.data();
}

void TextContent::mousePressEvent(QMouseEvent* event) {
    if (_empty || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressed = true;
    _dragging = false;
    _pressGlobal = event->globalPosition();
    // The grip point inside the widget; subtracting it from a global pointer position gives the
    // text's top-left corner.
    _grab = event->position();
    _held.start();
    event->accept();
}

void TextContent::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) return QWidget::mouseMoveEvent(event);
    if (!_dragging) {
        // Movement of less than a pixel leaves the press a tap.
        if ((event->globalPosition() - _pressGlobal).manhattanLength() < 1) return;
        // Moving after 300 ms drops the press, and the release is then ignored as well; moving
        // after 500 ms starts the drag.
        if (_variant == TextVariant::Camera && _held.elapsed() < kHoldMs) {
            // A quick swipe over the text: neither a drag nor a tap.
            _pressed = false;
            return;
        }
        _startDrag();
    }
    _moveCopy(event->globalPosition());
    event->accept();
}

void TextContent::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed) return QWidget::mouseReleaseEvent(event);
    _pressed = false;
    event->accept();
    if (_dragging) {
        // The state is cleared before the callback, which may replace this widget.
        _dragging = false;
        if (_copy) _copy->deleteLater();
        // The text's top-left corner, wherever it was dropped.
        const QPointF corner = event->globalPosition() - _grab;
        // Gripped at 10, 5 and released at 200, 300, the text reports the corner 190, 295.
        if (_onDragEnd) _onDragEnd(corner);
        return;
    }
    // The sheet takes its own copies of the model and the callback, so it does not depend on this
    // widget while open.
    SettingText::open(_model, _onChanged, _variant);
}

// The snapshot belongs to the window, so it can move beyond the bounds of this widget's parent. It
// ignores the mouse, and the drag goes on being handled here.
void TextContent::_startDrag() {
    _dragging = true;
    QWidget* top = window();
    auto* copy = new QLabel(top);
    copy->setObjectName(QStringLiteral("textContentDragCopy"));
    copy->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    copy->setAttribute(Qt::WA_TranslucentBackground, true);
    copy->setStyleSheet(QStringLiteral("background: transparent;"));
    copy->setPixmap(grab());
    copy->resize(size());
    _copy = copy;
    _copy->show();
    _copy->raise();
}

void TextContent::_moveCopy(const QPointF& global) {
    if (!_copy) return;
    // The corner is computed in global coordinates and then mapped into the window, the copy's
    // parent.
    _copy->move(_copy->parentWidget()->mapFromGlobal((global - _grab).toPoint()));
}

}  // namespace ai_publish

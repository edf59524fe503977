/*
 * Lays the lines out as boxes, paints them into a pixmap and finds the tapped line. A change of
 * text, work or width renews _chips through _relayout(), which marks the pixmap stale and asks for
 * a repaint; the drawing waits for prepare(), which paintEvent() calls. _layoutWidth records the
 * width _chips were made for. Painting and the mouse handlers read the same _chips, so taps match
 * what is drawn.
 */
#include "view/home/widget/fill_sentence.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "tools/font_tools.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"

namespace {
constexpr qreal kPadH = 10;
constexpr qreal kPadV = 6;
constexpr qreal kOuterV = 4;
constexpr qreal kRadius = 10;
constexpr QPointF kShadowOffset(15, 15);
}  // namespace

FillSentence::FillSentence(const QString& text, LineTap onLineTap, const AllWork& work, QWidget* parent)
    : QWidget(parent), _text(text), _onLineTap(std::move(onLineTap)), _work(work) {
    setObjectName(QStringLiteral("fillSentence"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _applyStyle();
}

// The cap counts chips, not source lines. Lines "a", empty, "b" give {0, a} and {2, b}; a line of
// blanks is not empty and gets a chip.
QList<QPair<int, QString>> FillSentence::chipLines(const QString& text) {
    QList<QPair<int, QString>> out;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size() && out.size() < kMaxLines; ++i)
        if (!lines.at(i).isEmpty()) out.append({i, lines.at(i)});
    return out;
}

// The file name is tested first, so a match there wins even for a word book. In the last case the
// alpha is 112.2 rounded to 112.
QColor FillSentence::chipColor(const AllWork& work) {
    if (work.photoFileName.value_or(QString()).contains(QStringLiteral("chun_se"))) return Qt::transparent;
    if (WenAnUtil::isDanCiBen(work.myWorkCategory.value_or(QStringLiteral("#")))) {
        QColor blue = Utils::hexToColor(QStringLiteral("#007ACC"));
        blue.setAlphaF(0.8f);
        return blue;
    }
    return QColor(0, 0, 0, qRound(255 * 0.44));
}

void FillSentence::_applyStyle() {
    QFont base;
    base.setPixelSize(int(_work.fontSize.value_or(kDefaultFontSize)));
    if (FontTools* tools = FontTools::instance()) {
        if (std::optional<QFont> chosen = tools->getTextFont(QString(), base)) base = *chosen;
    }
    // Set again because the font from FontTools may carry a size of its own, and the work's size
    // must win.
    base.setPixelSize(int(_work.fontSize.value_or(kDefaultFontSize)));
    _font = base;
    _color = Utils::fromColorString(_work.fontColour);
    _chipColor = chipColor(_work);
}

void FillSentence::setText(const QString& text) {
    // The same text keeps the picture; setWork() makes no such comparison and lays out anew on
    // each call.
    if (text == _text) return;
    _text = text;
    // No widget is -1 wide, so _relayout() cannot take the old chips as current.
    _layoutWidth = -1;
    _relayout();
}

void FillSentence::setWork(const AllWork& work) {
    _work = work;
    _applyStyle();
    _layoutWidth = -1;
    _relayout();
}

QList<FillSentence::Chip> FillSentence::_layout(int width) const {
    QList<Chip> chips;
    const QFontMetricsF metrics(_font);
    // At least 1, so a widget narrower than its padding still has a width to wrap to.
    const qreal inner = std::max<qreal>(1, width - 2 * kPadH);
    qreal y = 0;
    for (const auto& [index, line] : chipLines(_text)) {
        const QRectF textBox =
            metrics.boundingRect(QRectF(0, 0, inner, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, line);
        // At width 300 the text wraps within 280. A line measured as 100 by 34 gives a chip of 120
        // by 46 at x 90, y 4; y then moves to 54 and the next chip starts at 58, 8 below the
        // first.
        const qreal w = std::min<qreal>(width, textBox.width() + 2 * kPadH);
        const qreal h = textBox.height() + 2 * kPadV;
        y += kOuterV;
        chips.append({index, line, QRectF((width - w) / 2, y, w, h)});
        y += h + kOuterV;
    }
    return chips;
}

// Other widths than the current one are measured on the side and leave _chips untouched. A last
// chip ending at 50 gives 54; no chips give 0.
int FillSentence::heightForWidth(int width) const {
    const QList<Chip> chips = width == _layoutWidth ? _chips : _layout(width);
    return chips.isEmpty() ? 0 : int(std::ceil(chips.last().box.bottom() + kOuterV));
}

QSize FillSentence::sizeHint() const {
    const int w = width() > 0 ? width() : 300;
    return QSize(w, heightForWidth(w));
}

void FillSentence::_relayout() {
    if (_layoutWidth != width()) {
        _layoutWidth = width();
        _chips = _layout(width());
        _cacheValid = false;
        updateGeometry();
    }
    update();
}

void FillSentence::resizeEvent(QResizeEvent*) { _relayout(); }

void FillSentence::_render() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    _cache = QPixmap(pixels.expandedTo(QSize(1, 1)));
    _cache.setDevicePixelRatio(ratio);
    _cache.fill(Qt::transparent);
    ++_renderCount;
    // An empty picture counts as valid too, or prepare() would make it again at each paint.
    if (_chips.isEmpty()) {
        _cacheValid = true;
        return;
    }

    // The text's white shadow, offset and softened once here: drawn small and scaled up.
    constexpr int kShrink = 12;
    // At width 300 this is 27 pixels wide and is drawn back 324 wide, exactly 12 times, so the
    // shadow keeps its place. The 2 extra pixels cover the remainder of the division.
    QImage shadow(std::max(1, width() / kShrink + 2), std::max(1, height() / kShrink + 2), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter sp(&shadow);
        sp.setRenderHint(QPainter::TextAntialiasing);
        sp.scale(1.0 / kShrink, 1.0 / kShrink);
        // Applied within the scaling, so the offset counts in widget units.
        sp.translate(kShadowOffset);
        QFont f = _font;
        sp.setFont(f);
        sp.setPen(QColor(255, 255, 255, 200));
        for (const Chip& c : _chips)
            sp.drawText(c.box.adjusted(kPadH, kPadV, -kPadH, -kPadV), Qt::AlignHCenter | Qt::TextWordWrap, c.line);
    }

    QPainter p(&_cache);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, shadow.width() * kShrink, shadow.height() * kShrink), shadow);
    p.setPen(Qt::NoPen);
    p.setBrush(_chipColor);
    for (const Chip& c : _chips) p.drawRoundedRect(c.box, kRadius, kRadius);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(_font);
    p.setPen(_color);
    // Inset and flags must stay those _layout() measured with, or the text could wrap differently
    // from its box.
    for (const Chip& c : _chips)
        p.drawText(c.box.adjusted(kPadH, kPadV, -kPadH, -kPadV), Qt::AlignHCenter | Qt::TextWordWrap, c.line);
    _cacheValid = true;
}

// Repeats the layout step of _relayout() without update() or updateGeometry(), as it runs during
// painting.
void FillSentence::prepare() {
    if (_layoutWidth != width()) {
        _layoutWidth = width();
        _chips = _layout(width());
        _cacheValid = false;
    }
    // The size test catches a change of height alone, which _relayout() does not mark as stale.
    if (!_cacheValid || _cache.deviceIndependentSize().toSize() != size()) _render();
}

void FillSentence::paintEvent(QPaintEvent*) {
    prepare();
    QPainter p(this);
    p.drawPixmap(0, 0, _cache);
}

// Accepting the press makes Qt deliver the release here; an ignored one goes on to the parent.
void FillSentence::mousePressEvent(QMouseEvent* event) {
    for (const Chip& c : _chips)
        if (c.box.contains(event->position())) {
            event->accept();
            return;
        }
    event->ignore();  // outside the chips: the text area's own tap
}

// The place of the release decides: pressing one chip and letting go over another reports the
// second.
void FillSentence::mouseReleaseEvent(QMouseEvent* event) {
    for (const Chip& c : _chips) {
        if (c.box.contains(event->position())) {
            event->accept();
            if (_onLineTap) _onLineTap(c.line, c.index);
            return;
        }
    }
    event->ignore();
}

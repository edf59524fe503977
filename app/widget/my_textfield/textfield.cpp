/*
 * Puts a caller's line edit into a rounded row and replaces its text cursor with one in a fixed
 * colour. Two helpers do this together: a proxy style shrinks the built-in cursor to nothing, and
 * a transparent overlay on top of the field paints its own at the place the field reports. The row
 * becomes the parent of the field, and the field owns both helpers, so deleting the row frees them
 * all.
 */
#include "widget/my_textfield/textfield.h"

#include <QHBoxLayout>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QTimer>

#include "config/theme_store.h"

namespace {

const QColor kCursorColor = QColor::fromRgba(0xFF5EBC3Cu);

// Hides the style's own cursor (drawn in the text colour) and shows "•" for obscured text.
class FieldStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // A width of zero hides the built-in cursor; without it two cursors would show, since the
        // overlay paints its own.
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Draws the blinking cursor in the field's cursor colour, over the field.
class CursorOverlay : public QWidget {
public:
    explicit CursorOverlay(QLineEdit* field) : QWidget(field), _field(field) {
        // The overlay covers the whole field, so clicks must pass through it to reach the text.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Each tick flips the cursor, so a full blink takes 1060 ms.
        _blink.setInterval(530);
        connect(&_blink, &QTimer::timeout, this, [this] {
            _on = !_on;
            update();
        });
        _blink.start();
        // Typing or moving shows the cursor at once and restarts the interval, so it stays solid
        // while the user is active.
        auto restart = [this] {
            _on = true;
            _blink.start();
            update();
        };
        connect(field, &QLineEdit::cursorPositionChanged, this, restart);
        connect(field, &QLineEdit::textChanged, this, restart);
        field->installEventFilter(this);
    }

protected:
    // Only watches the field: the overlay copies its size, and a focus change repaints to show or
    // hide the cursor. Returning false lets the field handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) setGeometry(_field->rect());
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (!_field || !_field->hasFocus() || !_on) return;
        const QRect r = _field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // A rectangle without width still passes if it has a height, since only its left, top and
        // height are used and the painted width is always 2.
        if (!r.isValid() && r.height() <= 0) return;
        QPainter p(this);
        p.fillRect(QRect(r.left(), r.top(), 2, r.height()), kCursorColor);
    }

private:
    QPointer<QLineEdit> _field;
    QTimer _blink;
    bool _on = true;
};

}  // namespace

QWidget* myBuildTextField(QWidget* trailing, QLineEdit* field, const QString& hintText,
                          std::function<void(const QString&)> onChanged, bool obscureText) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("myTextFieldRow"));
    row->setFixedHeight(50);
    row->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 12, 0);
    layout->setSpacing(8);

    auto* style = new FieldStyle(QStringLiteral("Fusion"));
    // QWidget::setStyle does not take ownership, so the field is made the parent that deletes the
    // style.
    style->setParent(field);
    field->setStyle(style);
    field->setParent(row);
    field->setPlaceholderText(hintText);
    field->setFrame(false);
    field->setEchoMode(obscureText ? QLineEdit::Password : QLineEdit::Normal);
    // For obscured text, the input method is told that the content is hidden and sensitive, and
    // not to capitalise or predict.
    field->setInputMethodHints(obscureText ? (Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                                              Qt::ImhNoPredictiveText)
                                           : Qt::ImhNone);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    new CursorOverlay(field);
    // The callback follows textChanged, so it also fires when code sets the text, not only when
    // the user types.
    if (onChanged) QObject::connect(field, &QLineEdit::textChanged, field, [onChanged](const QString& t) { onChanged(t); });
    layout->addWidget(field, 1);
    // The trailing widget is optional; the layout moves it under the row, which then owns it.
    if (trailing) layout->addWidget(trailing, 0);

    QPointer<QWidget> rowGuard(row);
    QPointer<QLineEdit> fieldGuard(field);
    ThemeStore::bind(row, [rowGuard, fieldGuard] {
        // The callback touches both widgets, and the field could be deleted before the row, so
        // each has its own guard.
        if (!rowGuard || !fieldGuard) return;
        rowGuard->setStyleSheet(QStringLiteral("#myTextFieldRow { background: %1; border-radius: 12px; }")
                                    .arg(ThemeColor::surface3.value().name(QColor::HexArgb)));
        const TextStyle text = ThemeText::body_16.withColor(ThemeColor::text1.value());
        fieldGuard->setFont(text.font());
        QPalette pal = fieldGuard->palette();
        pal.setColor(QPalette::Text, ThemeColor::text1.value());
        pal.setColor(QPalette::PlaceholderText, ThemeColor::text3.value());
        // A transparent base lets the row's rounded background show through the field.
        pal.setColor(QPalette::Base, Qt::transparent);
        fieldGuard->setPalette(pal);
    });
    return row;
}

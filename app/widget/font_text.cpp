/*
 * Keeps the given style so that each refresh starts from the same base font, not from the
 * previously chosen one.
 */
#include "widget/font_text.h"

#include "tools/font_tools.h"

FontText::FontText(const QString& text, const TextStyle& style, QWidget* parent) : QLabel(text, parent), _style(style) {
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    refreshFont();
}

void FontText::refreshFont() {
    const QFont base = _style.font();
    const std::optional<QFont> chosen = FontTools::instance()->getTextFont(QString(), base);
    setFont(chosen.value_or(base));
    QPalette pal = palette();
    // A style without a colour leaves the palette's text colour as it was.
    if (_style.color) pal.setColor(QPalette::WindowText, *_style.color);
    setPalette(pal);
}

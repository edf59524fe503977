/*
 * Builds one style sheet string from the theme's colours at the moment of the call. The result is
 * a snapshot, so a later theme change reaches the widgets only when the function is called again
 * and the new string is applied.
 */
#include "widget/control_style.h"

#include "config/theme_store.h"

namespace {
// HexArgb keeps the alpha in the text: #112233 with alpha 0xB0 becomes #b0112233, where the plain
// colour name would lose it.
QString argb(const QColor& c) { return c.name(QColor::HexArgb); }
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}
}  // namespace

QString controlStyleSheet() {
    const QColor handle = withAlpha(ThemeColor::text3.value(), 0xB0);
    const QColor handleHover = ThemeColor::text2.value();
    const QColor accent = ThemeColor::colorPrimary.value();
    // Unselected tabs carry a transparent 2px bottom border, so selecting one only colours the
    // line and the text does not jump. %5 occurs twice and both places take the accent.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px; border: none; }"
               "QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px 2px; border: none; }"
               "QScrollBar::handle { background: %1; border-radius: 3px; }"
               "QScrollBar::handle:vertical { min-height: 32px; }"
               "QScrollBar::handle:horizontal { min-width: 32px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
               "QTabWidget::pane { border: none; background: transparent; }"
               "QTabBar { background: transparent; qproperty-drawBase: 0; }"
               "QTabBar::tab { background: transparent; color: %3; border: none; border-bottom: 2px solid transparent;"
               " padding: 8px 14px; font-size: 15px; }"
               "QTabBar::tab:hover { color: %4; }"
               "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %5; font-weight: 600; }")
        .arg(argb(handle), argb(handleHover), argb(ThemeColor::text2.value()), argb(ThemeColor::text1.value()), argb(accent));
}

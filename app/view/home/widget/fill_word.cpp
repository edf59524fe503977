/*
 * Shows a sentence as links in one rich-text label, each link carrying the index of its word.
 * setSentence() fills _words and then builds the HTML; a clicked link comes back through
 * tapWord(), which looks its index up in _words, so the two must be renewed together.
 */
#include "view/home/widget/fill_word.h"

#include <QTextBoundaryFinder>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "utils/utils2.h"

QStringList FillWord::splitWords(const QString& text) {
    // Two blanks in a row leave an empty word between them, which still takes an index.
    if (Utils2::detectMainLanguage(text) != QStringLiteral("zh")) return text.split(u' ');
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to > from) out.append(text.mid(from, to - from));
        from = to;
    }
    return out;
}

FillWord::FillWord(const QString& text, OnTap onTap, QWidget* parent) : QLabel(parent), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("fillWord"));
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QLabel::linkActivated, this, [this](const QString& link) { tapWord(link.toInt()); });
    // The text colour is written into the HTML, so a new theme needs a rebuild.
    ThemeStore::bind(this, [this] { _build(); });
    setSentence(text);
}

void FillWord::setSentence(const QString& text) {
    _text = text;
    _words = splitWords(text);
    _build();
}

void FillWord::tapWord(int index) {
    if (index < 0 || index >= _words.size()) return;
    if (_onTap) _onTap(_words.at(index), index);
}

void FillWord::_build() {
    const QString color = ThemeStore::isDark() ? QStringLiteral("#D2E0E3") : QStringLiteral("#163139");
    const int size = AppConfig::tabletMode ? 30 : 22;
    setStyleSheet(QStringLiteral("QLabel { font-size: %1px; font-weight: 400; color: %2; background: transparent; }").arg(size).arg(color));
    QString html = QStringLiteral("<div style=\"line-height: 150%;\">");
    for (int i = 0; i < _words.size(); ++i) {
        if (i > 0) html += QStringLiteral(" ");
        // Escaping makes a word such as "<b>" show as typed instead of acting as markup.
        html += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%3</a>")
                    .arg(i)
                    .arg(color, _words.at(i).toHtmlEscaped());
    }
    html += QStringLiteral("</div>");
    setText(html);
    // Room for 100 lines at 1.5 times the font size: 3300 pixels at size 22, 4500 at 30.
    setMaximumHeight(int(kMaxLines * size * 1.5));
}

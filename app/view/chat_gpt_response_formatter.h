#pragma once
// The AI answer screen: one answer as formatted text with formulas. Answers without formulas
// are one Markdown view; answers with formulas are split into Markdown pieces and formula
// pieces, each formula on a line of its own. What is costly to make (the split text, the
// Markdown converted to rich text, the laid-out formulas) is cached per answer, in a bounded
// cache; the widgets are made anew for every screen.
#include <QFont>
#include <QList>
#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include "app_export.h"

class APP_EXPORT ResponseDisplayScreen : public QWidget {
    Q_OBJECT
public:
    explicit ResponseDisplayScreen(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return _text; }

private:
    QString _text;
};

// Markdown shown read-only with selectable text, as tall as its content.
class APP_EXPORT MarkdownTextView : public QTextBrowser {
    Q_OBJECT
public:
    MarkdownTextView(const QString& markdown, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class APP_EXPORT ChatGPTResponseFormatter {
public:
    explicit ChatGPTResponseFormatter(QString text) : _text(std::move(text)) {}

    // A new view of the answer (the caller owns it).
    QWidget* formatResponse() const;

    struct Piece {
        QString content;
        bool isMath = false;
    };
    static QList<Piece> _splitTextWithMath(const QString& text);
    // The formula source of a formula piece: delimiters stripped, trimmed.
    static QString _stripDelimiters(const QString& piece);
    // Markdown → rich text: core syntax, single line breaks kept, raw HTML dropped and unsafe
    // link targets (javascript:, file:, …) emptied.
    static QString _markdownToHtml(const QString& markdown);

    QString _getCacheKey() const;
    qreal _calculateFontSize() const;
    struct Styles {
        QFont text;
        QFont math;
        QColor color;
    };
    Styles _createStyles(qreal fontSize) const;

    // How many answers the cache holds now, and at most.
    static int cachedAnswers();
    static constexpr int kCacheCapacity = 64;

private:
    QString _text;
};

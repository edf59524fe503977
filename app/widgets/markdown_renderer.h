#pragma once
// The one on-screen view of markdown-and-formula text (AI answers, the text of a work): the
// blocks of MarkdownParser become widgets stacked in a scrolling column; inline emphasis,
// code, links and formulas are laid out in one text document per paragraph, list item or
// table cell. Formulas are set by the maths engine (platform/tex).
#include <QColor>
#include <QList>
#include <QScrollArea>
#include <QSizeF>
#include <QString>
#include <QTextDocument>

#include <optional>
#include <utility>
#include <vector>

#include "app_export.h"
#include "widgets/markdown_parser.h"

// Running text with inline formatting and formulas; paints its document, takes no input.
class APP_EXPORT MarkdownRichText : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownRichText(QWidget* parent = nullptr);
    QTextDocument* document() const { return _document; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTextDocument* _document;
    // The last widths the document was laid out for, with its height at each.
    mutable std::vector<std::pair<int, int>> _heights;
};

class APP_EXPORT MarkdownRenderer : public QScrollArea {
    Q_OBJECT
public:
    MarkdownRenderer(const QString& content, qreal fontSize, const QColor& backgroundColor, const QColor& textColor,
                     QWidget* parent = nullptr);

    const QString& content() const { return _content; }
    qreal fontSize() const { return _fontSize; }
    // The column of block views (for callers that place the text inside their own scrolling).
    QWidget* body() const { return _body; }

    QSize sizeHint() const override;

    // Inline formatting kinds and one recognised span of a prepared text.
    enum class _FormattingType { math, displayMath, bold, italic, code, link, image };
    struct _FormattingMatch {
        int start = 0;
        int end = 0;
        _FormattingType type = _FormattingType::math;
        QString content;
    };

    // The text with escaped "$", "*" and "_" replaced by placeholders, and the kept spans.
    static QString _prepareInlineText(const QString& text);
    static QList<_FormattingMatch> _findFormatting(const QString& prepared);
    static QString _restoreEscapedPlaceholders(const QString& text);

    // Formula source handling (stateless).
    static QString _cleanMathContent(const QString& source);
    static QString _renderMathAsFallback(const QString& source);
    static QString _processSuperscripts(const QString& text);
    static QString _processSubscripts(const QString& text);
    static QString _convertToSuperscript(const QString& text);
    static QString _convertToSubscript(const QString& text);

    // Size rules; a window size may be unknown.
    static qreal _resolveMathContentWidth(qreal maxWidth, std::optional<QSizeF> window);
    static qreal _resolveMathContentHeight(std::optional<qreal> maxHeight, bool isDisplay, std::optional<QSizeF> window);
    static qreal _resolveInlineDisplayWidth(std::optional<QSizeF> window);
    static qreal _resolveMathMaxWidth(qreal layoutMaxWidth, std::optional<QSizeF> window);

private:
    void _build();
    QWidget* _buildMarkdownWidgets();
    QWidget* _buildMarkdownFallback();
    QWidget* _buildElement(const MarkdownElement& element);
    QWidget* _buildHeader(const QString& text, int level);
    QWidget* _buildParagraph(const QString& text);
    QWidget* _buildCodeBlock(const QString& code, const QString& language);
    QWidget* _buildBlockquote(const QStringList& lines);
    QWidget* _buildTableFromData(const QList<QStringList>& rows);
    QWidget* _buildOrderedList(const QStringList& items, const std::optional<QList<qint64>>& numbers);
    QWidget* _buildUnorderedList(const QStringList& items);
    QWidget* _buildList(const QStringList& items, const QStringList& labels, int labelWidth, qreal labelSize);
    QWidget* _buildHorizontalRule();
    // One text with inline formatting: a MarkdownRichText, or a column of them around the
    // display formulas the text holds.
    QWidget* _buildRichText(const QString& text);

    QWidget* _buildBlockMath(const QString& source);
    QWidget* _buildInlineMathWidget(const QString& source);
    QWidget* _buildMathContent(const QString& source, std::optional<qreal> maxHeight, qreal maxWidth, bool isDisplay,
                               bool allowUnboundedWidth);
    QWidget* _wrapMathWithConstraints(QWidget* view, bool allowUnboundedWidth, qreal width, qreal height);
    QWidget* _buildMathFallbackWidget(const QString& source);

    std::optional<QSizeF> _windowSize() const;
    QFont _font(qreal factor = 1.0, int weight = 400) const;

    QString _content;
    qreal _fontSize;
    QColor _backgroundColor;
    QColor _textColor;
    QWidget* _body = nullptr;
};

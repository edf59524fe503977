#pragma once
// Typesets markdown-and-formula blocks as A4 pages for printing and export: a running header
// and footer, the program's own fonts, a fixed look per block kind, inline text runs (emphasis,
// code spans, links, formulas) and formulas drawn as stacked fractions, radicals and framed
// boxes. The pages are described with our page-layout model; saving them to bytes is the
// caller's step (it runs off the UI thread).
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "platform/pdf/page_layout.h"
#include "widgets/markdown_parser.h"

// One run of a block's text (see PDFRenderer::_parseInlineSegments).
struct APP_EXPORT InlineSegment {
    QString value;
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool link = false;
    std::optional<QString> url;
    bool math = false;
    bool display = false;
};

class APP_EXPORT PDFRenderer {
public:
    using ItemPtr = platform::pdf::ItemPtr;
    using TextStyle = platform::pdf::TextStyle;

    // Loads the fonts (once per process), then lays out the blocks. The list is not changed.
    static QCoro::Task<std::shared_ptr<platform::pdf::Document>> renderToPDF(QList<MarkdownElement> elements);
    // The same for callers whose fonts are loaded: builds the document at once.
    static std::shared_ptr<platform::pdf::Document> buildDocument(const QList<MarkdownElement>& elements);

    // Fills the font slots from the assets; later calls return at once once the regular
    // face is loaded.
    static QCoro::Task<> _loadFonts();
    // The loaded fonts' families among regular, bold, symbols and emoji, in that order.
    static QStringList _fallbackFonts();
    // The family of each slot; empty when its asset did not load.
    static QString regularFont();
    static QString boldFont();

    // Blocks.
    static std::vector<ItemPtr> _renderElement(const MarkdownElement& element);
    static std::vector<ItemPtr> _renderList(const QStringList& items, bool ordered,
                                            const std::optional<QList<qint64>>& numbers,
                                            const std::optional<QList<int>>& gaps);
    static std::vector<ItemPtr> _renderTable(const QList<QStringList>& rows);
    static QString _renderTableCell(const QString& text);
    static ItemPtr _buildHeader();
    static ItemPtr _buildFooter(const platform::pdf::PageContext& page);

    // Inline text.
    static QList<InlineSegment> _parseInlineSegments(const QString& text);
    static ItemPtr _buildInline(const QString& text, std::optional<QColor> color = std::nullopt, bool italic = false);
    static std::vector<platform::pdf::Span> _inlineTextSpans(const QString& text, bool bold = false);
    static QString _preserveBoundarySpaces(const QString& text);
    static QString _sanitize(const QString& text);

    // Formulas.
    static ItemPtr _buildMathWidget(const QString& formula, bool display = false);
    static std::vector<ItemPtr> _buildMathInlinePieces(const QString& formula, const TextStyle& style);
    static std::vector<ItemPtr> _buildMathPlainPieces(const QString& text, const TextStyle& style);
    static ItemPtr _fractionWidgetWidgets(const std::vector<ItemPtr>& numerator, const std::vector<ItemPtr>& denominator,
                                          const TextStyle& style, double minWidth);
    static ItemPtr _sqrtWidget(const std::vector<ItemPtr>& radicand, const TextStyle& style, double minWidth);
    static double _estimateWidth(const std::vector<ItemPtr>& pieces, const TextStyle& style);
    static double _estimateWidthFromText(const QString& tex, const TextStyle& style);
    struct BalancedGroup {
        QString text;
        int end = 0;  // the position just after the closing brace
    };
    static std::optional<BalancedGroup> _scanBalanced(const QString& text, int start);
    static QString _renderMathFormula(const QString& tex);
    static QString _processSuperscripts(const QString& text);
    static QString _processSubscripts(const QString& text);
    static QString _processFractions(const QString& text);

    // Replaces a TeX command the TeX way: a command that ends in a letter only where no ASCII
    // letter follows it ("\in" is not the start of "\inf").
    static void replaceTexCommand(QString& text, const QString& command, const QString& replacement);

    // Nested fractions and radicals deeper than this are drawn as plain text.
    static constexpr int maxFormulaDepth = 8;

private:
    static TextStyle _style(double size, const QColor& color, bool bold = false, bool italic = false, bool fallback = true);
    static std::vector<ItemPtr> _buildMathInlinePiecesAt(const QString& formula, const TextStyle& style, int depth);
};

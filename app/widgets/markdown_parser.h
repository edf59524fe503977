#pragma once
// The block model of markdown-and-formula text (AI answers, the text of a work) and the
// line-based parser that produces it. The parser knows no inline syntax: emphasis, code
// spans, links and inline formulas stay in a block's text for each consumer to handle.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "app_export.h"

// Block kinds; the order is the members' index.
enum class MarkdownElementType {
    h1,
    h2,
    h3,
    h4,
    h5,
    h6,
    paragraph,
    blankLine,
    codeBlock,
    blockquote,
    table,
    listOrdered,
    listUnordered,
    horizontalRule,
    mathBlock,
    // Never produced by the parser; consumers that meet it draw `content` as a formula.
    mathInline,
};

// "MarkdownElementType." followed by the member name.
APP_EXPORT QString toString(MarkdownElementType type);

// One block, filled once by the parser. Fields a kind does not use stay empty.
struct APP_EXPORT MarkdownElement {
    MarkdownElementType type = MarkdownElementType::paragraph;
    // Heading text, paragraph text, code text, formula source.
    std::optional<QString> content;
    // A code block's lines; a quote's lines.
    std::optional<QStringList> lines;
    // A table's rows, each a list of cell texts (the first row is the header).
    std::optional<QList<QStringList>> rows;
    // A list's item texts.
    std::optional<QStringList> items;
    bool ordered = false;
    // A numbered list's item numbers, one per item.
    std::optional<QList<qint64>> numbers;
    // Per item, the blank lines that stood before it inside the list; set only when one is above 0.
    std::optional<QList<int>> gaps;
    // The text after a code block's opening fence, trimmed.
    std::optional<QString> language;
    // For blankLine the number of consecutive blank lines; 1 for every other block.
    int count = 1;

    bool isHeading() const { return type <= MarkdownElementType::h6; }
    // 1 to 6 for headings, 0 otherwise.
    int headingLevel() const { return isHeading() ? static_cast<int>(type) + 1 : 0; }
};

class APP_EXPORT MarkdownParser {
public:
    // Never fails: every text gives at least one block.
    static QList<MarkdownElement> parse(const QString& text);

private:
    struct ListScan {
        bool ordered = false;
        QStringList items;
        QList<int> gaps;
        QList<qint64> numbers;
        int used = 0;
    };
    struct TableScan {
        QList<QStringList> rows;
        int used = 0;
    };

    static void _flushBuffer(QList<MarkdownElement>& elements, QString& buffer);
    static ListScan _parseList(const QStringList& lines, int start);
    static QStringList _parseBlockquote(const QStringList& lines, int start);
    static TableScan _parseTable(const QStringList& lines, int start);
};

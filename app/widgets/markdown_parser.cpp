/*
 * Splits the text at line feeds and classifies each trimmed line in one forward pass, building a
 * flat list of blocks. Plain lines gather in a buffer that paragraphs, fenced code and multi-line
 * formulas share; a blank line or the start of another block flushes it as a paragraph. For lists,
 * quotes and tables the loop passes its line index to a scan helper, learns from the result how
 * many lines were taken, and steps past them. Blank lines between blocks are held back as a count
 * until the next non-blank line or the end of the text, so a run of them comes out as one block.
 */
#include "widgets/markdown_parser.h"

#include <algorithm>
#include <limits>

#include "utils/ecma_regex.h"

namespace {

// Expects a trimmed line. A marker with nothing after it has lost its space by then, so "-" alone
// is no item, and neither is "---", which is left for the rule test in parse().
bool isBulletItem(const QString& line) {
    return line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* ")) ||
           line.startsWith(QLatin1String("+ "));
}

// Length of the leading ASCII digits of a numbered item ("12. text" → 2), or 0 when the line
// is not one: digits, a full stop and a white-space character.
int numberedItemDigits(const QString& line) {
    int i = 0;
    while (i < line.size() && line.at(i) >= u'0' && line.at(i) <= u'9') ++i;
    // "3.14" gives 0 because a digit follows the full stop, and "12." gives 0 because nothing
    // does. The length test has to stand before the two at() calls, which must not read past the
    // end.
    if (i == 0 || i + 1 >= line.size() || line.at(i) != u'.' || !ecma::isSpace(line.at(i + 1))) return 0;
    return i;
}

// The value of a run of ASCII digits, or nothing when it does not fit a signed 64-bit integer.
std::optional<qint64> parseDigits(QStringView digits) {
    constexpr quint64 limit = static_cast<quint64>(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (QChar c : digits) {
        const quint64 digit = c.unicode() - u'0';
        // The limit is tested before the multiplication, rearranged so that nothing in the test
        // can overflow. With digit 8, (limit - 8) / 10 is 922337203685477579, so
        // 9223372036854775808 is turned down, while the same number ending in 7 still passes.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return static_cast<qint64>(value);
}

// The number after `previous`, wrapping from the largest 64-bit number to the smallest.
qint64 nextNumber(qint64 previous) {
    // Added as unsigned because overflow of a signed integer is undefined behaviour.
    return static_cast<qint64>(static_cast<quint64>(previous) + 1u);
}

// Removes wrapping emphasis markers ("**Title**" → "Title"), repeatedly.
QString sanitizeHeadingText(const QString& text) {
    QString s = ecma::trim(text);
    for (;;) {
        bool changed = false;
        for (const auto& [marker, minLength] : {std::pair{QLatin1String("**"), 4}, std::pair{QLatin1String("__"), 4},
                                                std::pair{QLatin1String("*"), 2}, std::pair{QLatin1String("_"), 2}}) {
            // The text must be longer than both markers together, so a bare "**" stays as it is.
            // The two-character markers are tried first and each removal starts the list again:
            // "***A***" becomes "*A*" and then "A".
            if (s.size() > minLength && s.startsWith(marker) && s.endsWith(marker)) {
                s = ecma::trim(s.mid(marker.size(), s.size() - 2 * marker.size()));
                changed = true;
                break;
            }
        }
        if (!changed) return s;
    }
}

// A cell of dashes, colons and spaces counts as part of a rule, and an empty cell does too, having
// no character to rule it out. "|---|:-:|" is recognised this way, while a letter in one cell is
// enough to keep the whole row.
bool isSeparatorOrEmptyRow(const QStringList& cells) {
    bool allEmpty = true;
    bool allRule = true;
    for (const QString& cell : cells) {
        if (!cell.isEmpty()) allEmpty = false;
        for (QChar c : cell) {
            if (c != u'-' && c != u':' && c != u' ') {
                allRule = false;
                break;
            }
        }
    }
    return allEmpty || allRule;
}

// A code line as written, without the opening fence's own indentation and trailing white
// space: code keeps its indentation.
QString codeLine(const QString& raw, int fenceIndent) {
    // Removes at most the fence's indentation: under a fence indented by 2, a line indented by 6
    // keeps 4, and a line indented by 1 loses just that 1.
    int begin = 0;
    while (begin < fenceIndent && begin < raw.size() && ecma::isSpace(raw.at(begin))) ++begin;
    int end = raw.size();
    while (end > begin && ecma::isSpace(raw.at(end - 1))) --end;
    return raw.mid(begin, end - begin);
}

int leadingSpace(const QString& raw) {
    int i = 0;
    while (i < raw.size() && ecma::isSpace(raw.at(i))) ++i;
    return i;
}

MarkdownElement block(MarkdownElementType type) {
    MarkdownElement e;
    e.type = type;
    return e;
}

}  // namespace

// The enum value is the index into names, so the entries have to follow the order of the enum's
// members and grow together with them.
QString toString(MarkdownElementType type) {
    static const char* const names[] = {"h1",         "h2",         "h3",          "h4",
                                        "h5",         "h6",         "paragraph",   "blankLine",
                                        "codeBlock",  "blockquote", "table",       "listOrdered",
                                        "listUnordered", "horizontalRule", "mathBlock", "mathInline"};
    return QStringLiteral("MarkdownElementType.") + QLatin1String(names[static_cast<int>(type)]);
}

// An empty buffer adds nothing, so parse() can flush before any block without producing empty
// paragraphs.
void MarkdownParser::_flushBuffer(QList<MarkdownElement>& elements, QString& buffer) {
    if (buffer.isEmpty()) return;
    MarkdownElement e = block(MarkdownElementType::paragraph);
    e.content = buffer;
    elements.append(std::move(e));
    buffer.clear();
}

// Expects start to be an item line, so at least one item is read and the first gap is 0. The first
// item fixes the kind; an item of the other kind ends the scan, and parse() begins a new list
// there. The used count includes blank lines taken into the list.
MarkdownParser::ListScan MarkdownParser::_parseList(const QStringList& lines, int start) {
    ListScan scan;
    bool kindSet = false;
    int tally = 0;
    for (int i = start; i < lines.size(); ++i) {
        const QString line = ecma::trim(lines.at(i));
        if (isBulletItem(line)) {
            if (kindSet && scan.ordered) break;
            scan.items.append(ecma::trim(line.mid(2)));
            scan.gaps.append(tally);
            tally = 0;
            kindSet = true;
        } else if (const int digits = numberedItemDigits(line); digits > 0) {
            if (kindSet && !scan.ordered) break;
            const std::optional<qint64> parsed = parseDigits(QStringView(line).left(digits));
            // A number too large for 64 bits continues from the item before it, or becomes 1 on
            // the first item, so numbers keeps one entry per item.
            const qint64 number = parsed ? *parsed : scan.numbers.isEmpty() ? 1 : nextNumber(scan.numbers.last());
            scan.numbers.append(number);
            scan.items.append(ecma::trim(line.mid(digits + 1)));
            scan.gaps.append(tally);
            tally = 0;
            scan.ordered = true;
            kindSet = true;
        } else if (!line.isEmpty()) {
            break;
        } else {
            if (i == lines.size() - 1) break;
            const QString next = ecma::trim(lines.at(i + 1));
            // A blank line belongs to the list only when the very next line is an item, so two
            // blank lines in a row end the list. Stopping here leaves the blank out of used, and
            // parse() then counts it as an ordinary blank line.
            if (!isBulletItem(next) && numberedItemDigits(next) == 0) break;
            ++tally;
        }
        ++scan.used;
    }
    return scan;
}

// parse() comes here only for "> ", but the quote continues over any line starting with ">", so a
// bare ">" inside it is kept as an empty line.
QStringList MarkdownParser::_parseBlockquote(const QStringList& lines, int start) {
    QStringList quoted;
    for (int i = start; i < lines.size(); ++i) {
        const QString line = ecma::trim(lines.at(i));
        if (line.isEmpty() || !line.startsWith(u'>')) break;
        quoted.append(ecma::trim(line.mid(line.startsWith(QLatin1String("> ")) ? 2 : 1)));
    }
    return quoted;
}

MarkdownParser::TableScan MarkdownParser::_parseTable(const QStringList& lines, int start) {
    TableScan scan;
    for (int i = start; i < lines.size(); ++i) {
        const QString line = ecma::trim(lines.at(i));
        if (line.isEmpty() || !line.contains(u'|')) break;
        // Counted before the row can be dropped, because parse() skips by this number and
        // separator rows have to be skipped too.
        ++scan.used;
        QStringList cells = line.split(u'|');
        for (QString& cell : cells) cell = ecma::trim(cell);
        // "| a | b |" splits into "", "a", "b", "" and loses one empty cell at each end. No more
        // than one goes per side, so "| | b |" keeps its empty first cell and b stays in the
        // second column.
        if (!cells.isEmpty() && cells.first().isEmpty()) cells.removeFirst();
        if (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
        if (cells.isEmpty() || isSeparatorOrEmptyRow(cells)) continue;
        scan.rows.append(std::move(cells));
    }
    return scan;
}

QList<MarkdownElement> MarkdownParser::parse(const QString& text) {
    const QStringList lines = text.split(u'\n');
    QList<MarkdownElement> elements;
    QString buffer;
    int pendingBlank = 0;

    enum class State { normal, fence, formula };
    State state = State::normal;
    QString fenceLanguage;
    int fenceIndent = 0;
    QString formulaClose;
    // A table scan that kept no rows covered every line up to here; a scan from any line
    // before it would keep none either, so it is not repeated.
    int failedTableScanEnd = -1;

    // The space after the hashes is required: "#tag" gives 0, as do seven hashes. A lone "# "
    // gives 0 as well, since trimming has removed its space.
    const auto headingType = [](const QString& line) -> int {
        int hashes = 0;
        while (hashes < line.size() && line.at(hashes) == u'#') ++hashes;
        if (hashes < 1 || hashes > 6 || hashes >= line.size() || line.at(hashes) != u' ') return 0;
        return hashes;
    };

    for (int i = 0; i < lines.size(); ++i) {
        const QString& raw = lines.at(i);
        const QString line = ecma::trim(raw);

        // Open fences and formulas are handled before the blank-line test, so blank lines and
        // lines that look like headings or lists count as their content.
        if (state == State::fence) {
            if (line == QLatin1String("```")) {
                MarkdownElement e = block(MarkdownElementType::codeBlock);
                e.content = buffer;
                // Each stored line ends in a line feed, so a block holding just "x" has the
                // content "x\n" and the lines "x" and "".
                e.lines = buffer.split(u'\n');
                e.language = fenceLanguage;
                elements.append(std::move(e));
                buffer.clear();
                state = State::normal;
            } else {
                buffer += codeLine(raw, fenceIndent) + u'\n';
            }
            continue;
        }
        if (state == State::formula) {
            if (line == formulaClose) {
                MarkdownElement e = block(MarkdownElementType::mathBlock);
                e.content = buffer;
                elements.append(std::move(e));
                buffer.clear();
                state = State::normal;
            } else {
                buffer += line + u'\n';
            }
            continue;
        }
        if (line.isEmpty()) {
            _flushBuffer(elements, buffer);
            ++pendingBlank;
            continue;
        }
        if (pendingBlank > 0) {
            MarkdownElement e = block(MarkdownElementType::blankLine);
            e.count = pendingBlank;
            elements.append(std::move(e));
            pendingBlank = 0;
        }

        // The order of these tests decides the kind: "- a | b | c" has two pipes and goes to the
        // table branch before the list test sees it.
        if (line.startsWith(QLatin1String("```"))) {
            _flushBuffer(elements, buffer);
            state = State::fence;
            fenceLanguage = ecma::trim(line.mid(3));
            fenceIndent = leadingSpace(raw);
        } else if (line.size() >= 4 && line.startsWith(QLatin1String("\\[")) && line.endsWith(QLatin1String("\\]"))) {
            _flushBuffer(elements, buffer);
            MarkdownElement e = block(MarkdownElementType::mathBlock);
            e.content = ecma::trim(line.mid(2, line.size() - 4));
            elements.append(std::move(e));
        } else if (line == QLatin1String("$$") || line == QLatin1String("\\[")) {
            _flushBuffer(elements, buffer);
            state = State::formula;
            formulaClose = line == QLatin1String("$$") ? QStringLiteral("$$") : QStringLiteral("\\]");
        } else if (const int level = headingType(line); level > 0) {
            _flushBuffer(elements, buffer);
            // Relies on h1 to h6 being the first six members of the enum: level 2 gives index 1,
            // which is h2.
            MarkdownElement e = block(static_cast<MarkdownElementType>(level - 1));
            e.content = sanitizeHeadingText(line.mid(level + 1));
            elements.append(std::move(e));
        } else if (line.count(u'|') >= 2) {
            _flushBuffer(elements, buffer);
            if (i < failedTableScanEnd) continue;
            TableScan scan = _parseTable(lines, i);
            if (scan.rows.isEmpty()) {
                failedTableScanEnd = i + scan.used;
                continue;
            }
            MarkdownElement e = block(MarkdownElementType::table);
            e.rows = std::move(scan.rows);
            elements.append(std::move(e));
            // The loop's own increment supplies the last step: a table of 3 lines at index 5 moves
            // i to 7, and the next line read is 8.
            i += scan.used - 1;
        } else if (isBulletItem(line) || numberedItemDigits(line) > 0) {
            _flushBuffer(elements, buffer);
            ListScan scan = _parseList(lines, i);
            MarkdownElement e = block(scan.ordered ? MarkdownElementType::listOrdered : MarkdownElementType::listUnordered);
            e.ordered = scan.ordered;
            e.items = std::move(scan.items);
            if (!scan.numbers.isEmpty()) e.numbers = std::move(scan.numbers);
            if (std::any_of(scan.gaps.begin(), scan.gaps.end(), [](int g) { return g > 0; })) e.gaps = std::move(scan.gaps);
            elements.append(std::move(e));
            i += std::max(scan.used, 1) - 1;
        } else if (line == QLatin1String("---") || line == QLatin1String("***") || line == QLatin1String("___")) {
            _flushBuffer(elements, buffer);
            elements.append(block(MarkdownElementType::horizontalRule));
        } else if (line.startsWith(QLatin1String("> "))) {
            _flushBuffer(elements, buffer);
            MarkdownElement e = block(MarkdownElementType::blockquote);
            e.lines = _parseBlockquote(lines, i);
            // Has to come before the block is moved into the list, since the lines are counted
            // through e.
            i += static_cast<int>(e.lines->size()) - 1;
            elements.append(std::move(e));
        } else {
            if (!buffer.isEmpty()) buffer += u'\n';
            buffer += line;
        }
    }

    // Text still in the buffer, including that of a fence or formula left open, becomes a final
    // paragraph.
    _flushBuffer(elements, buffer);
    // "a\n" splits into "a" and "", giving a paragraph and a blankLine of count 1; an empty text
    // gives just the blankLine.
    if (pendingBlank > 0) {
        MarkdownElement e = block(MarkdownElementType::blankLine);
        e.count = pendingBlank;
        elements.append(std::move(e));
    }
    return elements;
}

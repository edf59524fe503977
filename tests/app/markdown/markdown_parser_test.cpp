// How the block parser types markdown-and-formula text, line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>

#include "widgets/markdown_parser.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

// A compact, readable picture of the blocks, so that one table row states a whole parse:
//   p"text"  blank2  code(lang)"text"#lines  quote[a|b]  table[a,b/c,d]  ol[3:a 7:b]  ul[a b]
//   gaps(0,1)  hr  math"src"  h2"text"
QString describe(const QList<MarkdownElement>& elements) {
    QStringList out;
    for (const MarkdownElement& e : elements) {
        QString s;
        // Line feeds are written as a visible backslash and n, so an expected picture stays on one
        // line. Absent content and empty content look the same here.
        const QString content = e.content.value_or(QString()).replace(u'\n', QLatin1String("\\n"));
        switch (e.type) {
        case MarkdownElementType::paragraph: s = QStringLiteral("p\"%1\"").arg(content); break;
        case MarkdownElementType::blankLine: s = QStringLiteral("blank%1").arg(e.count); break;
        case MarkdownElementType::codeBlock:
            // A missing language prints as ? and an empty one as nothing, so a fence without a
            // language must give code(), not code(?). In the same way -1 marks an absent line
            // list, which no real size can equal.
            s = QStringLiteral("code(%1)\"%2\"#%3").arg(e.language.value_or(QStringLiteral("?")), content).arg(e.lines ? e.lines->size() : -1);
            break;
        case MarkdownElementType::blockquote: s = QStringLiteral("quote[%1]").arg(e.lines.value_or(QStringList()).join(u'|')); break;
        case MarkdownElementType::table: {
            QStringList rows;
            // Cells are joined by commas and rows by slashes without escaping, so a table row in
            // the cases below should avoid both characters inside a cell.
            for (const QStringList& row : e.rows.value_or(QList<QStringList>())) rows.append(row.join(u','));
            s = QStringLiteral("table[%1]").arg(rows.join(u'/'));
            break;
        }
        case MarkdownElementType::listOrdered:
        case MarkdownElementType::listUnordered: {
            QStringList items;
            const QStringList texts = e.items.value_or(QStringList());
            // The loop follows the items, and value(k) gives 0 past the end of the numbers, so a
            // numbers list that is too short shows up as a wrong number instead of an out-of-range
            // access.
            for (qsizetype k = 0; k < texts.size(); ++k)
                items.append(e.numbers ? QStringLiteral("%1:%2").arg(e.numbers->value(k)).arg(texts[k]) : texts[k]);
            s = QStringLiteral("%1[%2]").arg(e.ordered ? QStringLiteral("ol") : QStringLiteral("ul"), items.join(u' '));
            // Gaps are printed only when the parser set them, so a list written without blank
            // lines must leave the field unset. For "1. a, blank, 2. b" the result is gaps(0,1):
            // one entry per item, with 1 at the item that follows the blank line.
            if (e.gaps) {
                QStringList gaps;
                for (int g : *e.gaps) gaps.append(QString::number(g));
                s += QStringLiteral("gaps(%1)").arg(gaps.join(u','));
            }
            // The ordered flag and the block type state the same fact twice. If they disagree, the
            // mark !kind enters the picture and the case fails, since no expected text contains
            // it.
            if (e.ordered != (e.type == MarkdownElementType::listOrdered)) s += QStringLiteral("!kind");
            break;
        }
        case MarkdownElementType::horizontalRule: s = QStringLiteral("hr"); break;
        case MarkdownElementType::mathBlock: s = QStringLiteral("math\"%1\"").arg(content); break;
        // Headings share this branch. Another type without a case of its own would also be drawn
        // as h with its level, so a new block type needs its own case above.
        default: s = QStringLiteral("h%1\"%2\"").arg(e.headingLevel()).arg(content); break;
        }
        // Only blank runs may count more than one. A different count on another block adds !count,
        // which makes the comparison fail without a separate check.
        if (e.type != MarkdownElementType::blankLine && e.count != 1) s += QStringLiteral("!count");
        out.append(s);
    }
    return out.join(u' ');
}

// One row of the table: the name shown on failure, the source text, and the picture that describe
// must give. The pointers refer to string literals, which live as long as the program.
struct ParseCase {
    const char* name;
    const char* text;
    const char* blocks;
};
// The test library finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing case would be listed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state, so each row is parsed on its own and the order of rows does not
// matter.
class BlockTyping : public ::testing::TestWithParam<ParseCase> {};

TEST_P(BlockTyping, GivesTheBlocksInTextOrder) {
    const ParseCase& c = GetParam();
    // Both sides are decoded as UTF-8, which the row with the ideographic space and byte order
    // mark depends on.
    EXPECT_EQ(describe(MarkdownParser::parse(QString::fromUtf8(c.text))), QString::fromUtf8(c.blocks)) << c.text;
}

// The text is split at line feeds, so "a\n" is two lines and ends in blank1. Block bodies keep a
// line feed after each line: a fence holding x gives "x\n", whose line list has 2 entries, the
// last one empty. An unclosed fence loses its opening line and the rest becomes a paragraph, so
// "```js\nx\n" gives "x\n\n". Numbers beyond 64 bits take the previous number plus one, or 1 at
// the start of a list: 5 is followed by 6, and the largest value wraps to the smallest.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockTyping,
    ::testing::Values(
        ParseCase{"empty", "", "blank1"},
        ParseCase{"final_line_feed", "a\n", "p\"a\" blank1"},
        ParseCase{"blank_run_between_lines", "a\n\n\nb", "p\"a\" blank2 p\"b\""},
        ParseCase{"blank_first", "\n\na", "blank2 p\"a\""},
        ParseCase{"lines_join_into_one_paragraph", "a\n  b  \r", "p\"a\\nb\""},
        ParseCase{"ideographic_space_and_bom_trimmed", "\xE3\x80\x80x\xEF\xBB\xBF", "p\"x\""},
        ParseCase{"line_then_fence", "a\n```\nx\n```", "p\"a\" code()\"x\\n\"#2"},
        ParseCase{"fence_keeps_blank_lines", "```python\n    x = 1\n\n```", "code(python)\"    x = 1\\n\\n\"#3"},
        ParseCase{"empty_fence", "```\n```", "code()\"\"#1"},
        ParseCase{"unclosed_fence_becomes_paragraph", "```js\nx\n", "p\"x\\n\\n\""},
        ParseCase{"unclosed_fence_one_line", "```\ny", "p\"y\\n\""},
        ParseCase{"dollar_block", "$$\nx^2\n$$", "math\"x^2\\n\""},
        ParseCase{"bracket_block_keeps_other_marker", "\\[\nx\n$$\n\\]", "math\"x\\n$$\\n\""},
        ParseCase{"one_line_bracket_formula", "\\[ a+b \\]", "math\"a+b\""},
        ParseCase{"one_line_dollars_is_paragraph", "$$x$$", "p\"$$x$$\""},
        ParseCase{"unclosed_formula_block", "$$\nx", "p\"x\\n\""},
        ParseCase{"heading_levels", "# a\n###### f\n### c", "h1\"a\" h6\"f\" h3\"c\""},
        ParseCase{"heading_emphasis_removed", "## **_Title_**", "h2\"Title\""},
        ParseCase{"heading_inner_pair_stays", "## **Bold _x_**", "h2\"Bold _x_\""},
        ParseCase{"heading_inner_markers_stay", "# a **b** c", "h1\"a **b** c\""},
        ParseCase{"heading_of_four_stars", "# ****", "h1\"**\""},
        ParseCase{"hash_without_space", "#tag", "p\"#tag\""},
        ParseCase{"seven_hashes", "####### x", "p\"####### x\""},
        ParseCase{"heading_ends_paragraph", "a\n# h\nb", "p\"a\" h1\"h\" p\"b\""},
        ParseCase{"table_with_separator", "| a | b |\n|---|:-:|\n| 1 | 2 |", "table[a,b/1,2]"},
        ParseCase{"single_bar_is_paragraph", "a | b", "p\"a | b\""},
        ParseCase{"table_without_outer_bars", "a | b | c", "table[a,b,c]"},
        ParseCase{"dash_line_with_bars_is_table", "- a | b | c", "table[- a,b,c]"},
        ParseCase{"inner_empty_cells_stay", "|a||b|", "table[a,,b]"},
        ParseCase{"later_rows_need_one_bar", "|a|b|\nc|\nd", "table[a,b/c] p\"d\""},
        ParseCase{"separator_anywhere_dropped", "|a|b|\n|1|2|\n|--|--|\n|3|4|", "table[a,b/1,2/3,4]"},
        ParseCase{"only_separators_give_nothing", "x\n|--|--|\n|--|--|\ny", "p\"x\" p\"y\""},
        ParseCase{"ordered_with_gap", "1. a\n\n2. b", "ol[1:a 2:b]gaps(0,1)"},
        ParseCase{"numbers_kept", "3. a\n7. b", "ol[3:a 7:b]"},
        ParseCase{"ordered_then_bullets", "1. a\n- b", "ol[1:a] ul[b]"},
        ParseCase{"two_blanks_end_a_list", "- a\n\n\n- b", "ul[a] blank2 ul[b]"},
        ParseCase{"blank_before_other_kind_used_up", "- a\n\n1. b", "ul[a] ol[1:b]"},
        ParseCase{"nested_items_flatten", "- a\n  - b\n+ c", "ul[a b c]"},
        ParseCase{"list_stops_at_text", "- a\nb", "ul[a] p\"b\""},
        ParseCase{"list_trailing_blank", "- a\n", "ul[a] blank1"},
        ParseCase{"numbered_item_tab", "12.\tx", "ol[12:x]"},
        ParseCase{"number_without_space_is_text", "1.x", "p\"1.x\""},
        ParseCase{"huge_number_follows_previous", "5. a\n99999999999999999999. b", "ol[5:a 6:b]"},
        ParseCase{"huge_first_number_is_one", "99999999999999999999. a", "ol[1:a]"},
        ParseCase{"number_after_largest_wraps", "9223372036854775807. a\n99999999999999999999. b",
                  "ol[9223372036854775807:a -9223372036854775808:b]"},
        ParseCase{"quote_forms", "> a\n>b\n>", "quote[a|b|]"},
        ParseCase{"nested_marker_stays", "> > a", "quote[> a]"},
        ParseCase{"bare_marker_is_paragraph", ">", "p\">\""},
        ParseCase{"quote_stops_at_blank", "> a\n\n> b", "quote[a] blank1 quote[b]"},
        ParseCase{"rule_after_line", "a\n---", "p\"a\" hr"},
        ParseCase{"rule_kinds", "***\n___", "hr hr"},
        ParseCase{"spaced_stars_are_item", "* * *", "ul[* *]"}));

// The names at the start and end of the enumeration are checked together with one numeric value,
// so a type inserted before mathBlock shifts it from 14 and fails here.
TEST(BlockTyping, TypeNamesFollowTheEnumerationOrder) {
    EXPECT_EQ(toString(MarkdownElementType::h1), QStringLiteral("MarkdownElementType.h1"));
    EXPECT_EQ(toString(MarkdownElementType::blankLine), QStringLiteral("MarkdownElementType.blankLine"));
    EXPECT_EQ(toString(MarkdownElementType::mathInline), QStringLiteral("MarkdownElementType.mathInline"));
    EXPECT_EQ(static_cast<int>(MarkdownElementType::mathBlock), 14);
}

TEST(BlockTyping, CodeKeepsIndentationRelativeToItsFence) {
    // The fence is indented by two spaces, and that much is taken from each code line: six spaces
    // before return become four, and two before the brace become none. The last entry is the empty
    // piece after the final line feed.
    const auto blocks = MarkdownParser::parse(QStringLiteral("  ```c\n  int f() {\n      return 1;\n  }\n  ```"));
    // This has to stop the test on failure, because the next line indexes the first block.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].lines.value(), (QStringList{QStringLiteral("int f() {"), QStringLiteral("    return 1;"),
                                                    QStringLiteral("}"), QString()}));
}

// A long run of separator lines is scanned once, not once per line.
TEST(BlockTyping, SeparatorRunsParseInLinearTime) {
    // Returns the seconds for one parse. The clock also covers the describe call, which adds
    // little because the result is a single blank block.
    const auto parseRun = [](int lines) {
        const QString text = QStringLiteral("|--|--|\n").repeated(lines);
        // A steady clock is used because the wall clock can be set back during a run and give a
        // negative time.
        const auto start = std::chrono::steady_clock::now();
        const auto blocks = MarkdownParser::parse(text);
        // A table of nothing but separators yields no block, and the text ends in a line feed, so
        // only the empty last line remains whatever the number of lines.
        EXPECT_EQ(describe(blocks), QStringLiteral("blank1"));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The best of a few runs: another program taking the processor stretches one run, not all.
    const auto bestRun = [&](int lines, int runs) {
        // The first run sets the starting value and the loop adds runs - 1 more, so runs = 1 is
        // valid and still measures once.
        double best = parseRun(lines);
        for (int i = 1; i < runs; ++i) best = std::min(best, parseRun(lines));
        return best;
    };
    // A warm-up whose time is thrown away, so that first-use costs do not inflate the small
    // measurement and loosen the limit.
    parseRun(2000);
    const double small = bestRun(4000, 5);
    const double large = bestRun(64000, 3);
    // 16 times the lines; a quadratic rescan would take about 256 times as long.
    EXPECT_LT(large, small * 60 + 0.05) << small << " s vs " << large << " s";
}

}  // namespace

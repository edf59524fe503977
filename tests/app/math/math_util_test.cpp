// Formula finding and delimiter stripping, with the JavaScript meaning of the patterns.
#include <gtest/gtest.h>

#include <ostream>

#include "utils/math_util.h"

namespace {

struct ContainsCase {
    const char* text;
    bool expected;
};
// Shown in test names.
void PrintTo(const ContainsCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class ContainsMathFormula : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsMathFormula, FindsFormulasByTheirDelimiters) {
    EXPECT_EQ(MathUtil::containsMathFormula(QString::fromUtf8(GetParam().text)), GetParam().expected)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContainsMathFormula,
    ::testing::Values(ContainsCase{"costs $5 and $10", true},  // "$5 and $" is inline maths
                      ContainsCase{"plain text", false}, ContainsCase{"", false},
                      ContainsCase{"$$\nx^2\n$$", true},          // display maths spans lines
                      ContainsCase{"$a\nb$", false},              // inline maths never crosses a line feed
                      ContainsCase{"$$", false},                  // no content
                      ContainsCase{"\\(a\nb\\)", true}, ContainsCase{"\\[x\\]", true},
                      ContainsCase{"a \\( b", false},             // unclosed
                      ContainsCase{"price $$5", false}));          // "$$" cannot open inline maths

TEST(ExtractMathFormulas, KeepsFirstAppearanceOfEachFormula) {
    EXPECT_EQ(MathUtil::extractMathFormulas(QStringLiteral("$a$ and $a$")), QStringList{QStringLiteral("$a$")});
    EXPECT_TRUE(MathUtil::extractMathFormulas(QString()).isEmpty());
    EXPECT_EQ(MathUtil::extractMathFormulas(QStringLiteral("$$x$$ then \\(y\\), $z$, \\[w\\] and $$x$$")),
              (QStringList{QStringLiteral("$$x$$"), QStringLiteral("\\(y\\)"), QStringLiteral("$z$"),
                           QStringLiteral("\\[w\\]")}));
}

TEST(ExtractMathFormulas, DisplayMathIsTheShortestSpanAcrossLines) {
    EXPECT_EQ(MathUtil::extractMathFormulas(QStringLiteral("$$a\r\nb$$ mid $$c$$")),
              (QStringList{QStringLiteral("$$a\r\nb$$"), QStringLiteral("$$c$$")}));
}

struct StripCase {
    const char* formula;
    const char* expected;
};
// Shown in test names.
void PrintTo(const StripCase& c, std::ostream* os) { *os << "\"" << c.formula << "\""; }

class RemoveMathDelimiters : public ::testing::TestWithParam<StripCase> {};

TEST_P(RemoveMathDelimiters, StripsOnlyAtTheVeryEnds) {
    EXPECT_EQ(MathUtil::removeMathDelimiters(QString::fromUtf8(GetParam().formula)),
              QString::fromUtf8(GetParam().expected))
        << GetParam().formula;
}

INSTANTIATE_TEST_SUITE_P(Table, RemoveMathDelimiters,
                         ::testing::Values(StripCase{"$$x$", "x"}, StripCase{"$x$$", "x"},
                                           StripCase{"\\[ a+b \\]", "a+b"}, StripCase{"\\(x+1\\)", "x+1"},
                                           StripCase{" $x$ ", "$x$"},        // trim comes last
                                           StripCase{"a$b$c", "a$b$c"},      // inner dollars stay
                                           StripCase{"$x$\n", "x$"},         // "$" is the end of input, not of a line
                                           StripCase{"\u3000$y$\u3000", "$y$"},  // ideographic space is trimmed
                                           StripCase{"$y$\uFEFF", "y$"},        // so is a trailing byte-order mark
                                           StripCase{"$$", ""}));

}  // namespace

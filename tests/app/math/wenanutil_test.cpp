// Sentence cutting, spoken maths, markdown and complex-maths detection, category rules.
#include <gtest/gtest.h>

#include <ostream>

#include "utils/wenanutil.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

struct SpeechCase {
    const char* lang;
    const char* text;
    const char* expected;
};
// Shown in test names.
void PrintTo(const SpeechCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class WenAnMathToListAddBack : public ::testing::TestWithParam<SpeechCase> {};

TEST_P(WenAnMathToListAddBack, CutsSentencesAndSpeaksMaths) {
    const auto& c = GetParam();
    EXPECT_EQ(WenAnUtil::wenAnMathToListAddBack(u8(c.lang), u8(c.text)), u8(c.expected)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WenAnMathToListAddBack,
    ::testing::Values(
        // A full stop after a digit does not split; in the piece with "=" even the x of
        // "Next" is spoken; the piece without "=" only has ">" converted.
        SpeechCase{"en", "1+2=3. Next, x>2!", "1plus2=3. Netimest,\nxgreater than2!"},
        SpeechCase{"zh", "3.14是圆周率。", "3.14是圆周率。"},
        SpeechCase{"zh", "!!", "!\n!"},                           // only delimiters
        SpeechCase{"zh", "你好。", "你好。"},                     // final empty piece dropped
        SpeechCase{"zh", "6/2=3，8-5=3；a<b", "6除以2=3，\n8减5=3；\na小于b"},
        SpeechCase{"", "2x3=6", "2乘以3=6"},                      // empty language speaks Chinese
        SpeechCase{"fr", "1+1=2", "1加1=2"},                      // so does any other
        SpeechCase{"en", "6÷3=2 and 2×3=6", "6divided by3=2 and 2times3=6"},
        SpeechCase{"en", "a+b", "a+b"},                           // no "=": "+" stays
        SpeechCase{"en", "end. Then+.", "end.\nThen+."},          // "+." never splits
        SpeechCase{"zh", "他说“好”然后走了", "他说“好”\n然后走了"},
        SpeechCase{"en", "a;b", "a;b"},                           // ASCII semicolon is no splitter
        SpeechCase{"en", "  hi  ,\u3000there\u3000", "hi  ,\nthere"},
        SpeechCase{"zh", "", ""}));

struct ListCase {
    const char* text;
    std::vector<const char*> expected;
};
// Shown in test names.
void PrintTo(const ListCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class WenAnToList : public ::testing::TestWithParam<ListCase> {};

TEST_P(WenAnToList, KeepsSentencesWithWords) {
    QStringList expected;
    for (const char* s : GetParam().expected) expected.append(u8(s));
    EXPECT_EQ(WenAnUtil().wenAnToList(u8(GetParam().text)), expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WenAnToList,
    ::testing::Values(ListCase{"他走了。)然后呢？", {"他走了。)", "然后呢？"}},
                      ListCase{"好的。……。😀！", {"好的。"}},        // punctuation and emoji only: dropped
                      ListCase{"第一行\n第二行", {"第一行", "第二行"}},
                      ListCase{"a, b, c. pi is 3.14!", {"a, b, c.", "pi is 3.14!"}},
                      ListCase{"", {}}));

TEST(NormalizeNewlines, JoinsBreaksByLanguage) {
    const WenAnUtil util;
    EXPECT_EQ(util.normalizeNewlines(u8("第一行\n\n第二行\n第三行")), u8("第一行，第二行 第三行"));
    EXPECT_EQ(util.normalizeNewlines(u8("a\r\n\r\nb")), u8("a,b"));
    EXPECT_EQ(util.normalizeNewlines(u8("\none\ntwo\n")), u8("one two"));
}

struct FlagCase {
    const char* text;
    bool expected;
};
// Shown in test names.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class ContainsMarkdown : public ::testing::TestWithParam<FlagCase> {};
TEST_P(ContainsMarkdown, Detects) {
    EXPECT_EQ(WenAnUtil().containsMarkdown(u8(GetParam().text)), GetParam().expected) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Table, ContainsMarkdown,
                         ::testing::Values(FlagCase{"C# basics", true}, FlagCase{"a > b", true},
                                           FlagCase{"a>b", false}, FlagCase{"**bold**", true},
                                           FlagCase{"snake_case_name", true},
                                           FlagCase{"_a\nb_", false},  // underscores on two lines
                                           FlagCase{"_a\rb_", false},  // a CR ends a line too
                                           FlagCase{"[t](u)", true}, FlagCase{"[t]\n(u)", false},
                                           FlagCase{"```", true}, FlagCase{"plain words", false}));

class HasComplexMathFormula : public ::testing::TestWithParam<FlagCase> {};
TEST_P(HasComplexMathFormula, Decides) {
    EXPECT_EQ(WenAnUtil().hasComplexMathFormula(u8(GetParam().text)), GetParam().expected) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(
    Table, HasComplexMathFormula,
    ::testing::Values(FlagCase{"", false},                    // score 1 from the always-matching pattern
                      FlagCase{"x² and y³", true},            // 1 + 2 symbols
                      FlagCase{"\\frac{1}{2}", true},         // TeX decides at once
                      FlagCase{"½ ± 1", true},                // symbols class, "±", "½"
                      FlagCase{"α+β", false},                 // score 2
                      FlagCase{"cost is $5$ today", true},
                      FlagCase{"\\begin{matrix}", true},
                      FlagCase{"a²+b²", true},                // shape rule
                      FlagCase{"(a+b)²", true},               // bracket raised to a power
                      FlagCase{"a/b + c/d", true},            // two letter fractions
                      FlagCase{"x^2 and y_1", true},          // 1 + power + index
                      FlagCase{"lim{n} → 0", false},          // 1 + lim = 2
                      FlagCase{"lim{n} → dx/dy", true},       // 1 + lim + derivative
                      FlagCase{"just words", false}));

TEST(CategoryRules, WordBookTapAndHide) {
    EXPECT_FALSE(WenAnUtil::isDanCiBen(u8("#")));
    EXPECT_TRUE(WenAnUtil::isDanCiBen(u8("一年级,英语,单词本")));
    EXPECT_TRUE(WenAnUtil::isDanCiBen(u8("單字本")));
    EXPECT_FALSE(WenAnUtil::tapDisabled(QString()));
    for (const char* c : {"单词本", "重点句子", "AI图片"}) EXPECT_TRUE(WenAnUtil::tapDisabled(u8(c))) << c;
    EXPECT_TRUE(WenAnUtil::hideWenAn(QString(), QString()));
    EXPECT_FALSE(WenAnUtil::hideWenAn(QString(), u8("chun_se15.jpg")));
    for (const char* c : {"AI图片", "写作文", "AI圖片", "寫作文"}) EXPECT_FALSE(WenAnUtil::hideWenAn(u8(c), QString())) << c;
}

}  // namespace

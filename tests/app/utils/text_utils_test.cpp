// Language tests and text clean-ups used before recognition results and answers are
// shown, counted or read aloud.
#include <gtest/gtest.h>

#include <QFont>

#include "utils/utils.h"
#include "utils/utils2.h"

namespace {

struct ChineseCase {
    const char* text;
    bool chinese;
};

TEST(UtilsText, IsChineseLooksForAnIdeographOfTheMainBlock) {
    const ChineseCase cases[] = {
        {"abc 123", false},       {"", false},          {"hello 世界", true},
        {"\u4E00", true},         {"\u9FFF", true},     {"\u4DFF\uA000", false},  // just outside the block
        {"，。！", false},         {"１２３ＡＢＣ", false}, {"x\n中", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::isChinese(QString::fromUtf8(c.text)), c.chinese) << c.text;
}

struct LanguageCase {
    const char* text;
    const char* language;
};

TEST(UtilsText, DetectMainLanguageCountsIdeographsAgainstLetters) {
    const LanguageCase cases[] = {
        {"你好 ok", "zh"},     // a tie goes to Chinese
        {"你好 okay", "en"},
        {"", "zh"},
        {"123 !!", "zh"},
        {"\u9FA6\u9FA6 a", "en"},  // past U+9FA5 an ideograph is not counted here
        {"Ünïcode", "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils2::detectMainLanguage(QString::fromUtf8(c.text)), QString::fromUtf8(c.language)) << c.text;
}

struct CountCase {
    const char* text;
    int count;
};

TEST(UtilsText, WordsCountSplitsAtSingleSpacesOrCountsChineseUnits) {
    const CountCase cases[] = {
        {"a, b", 3},        // "a  b" → "a", "", "b"
        {"", 1},
        {"你好，世界", 5},   // four ideographs and the space that replaced the comma
        {"one two three", 3},
        {"  padded  ", 1},  // trimmed first
        {"hi! 你", 5},      // Chinese: counts the units of "hi  你"
        {"a\tb", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::getWordsCount(QString::fromUtf8(c.text)), c.count) << c.text;
}

TEST(UtilsText, RemoveAllSpecialCharacterKeepsRunsAndTrims) {
    EXPECT_EQ(Utils::removeAllSpecialCharacter(QStringLiteral("  ¿Qué? 你好!! 42 ")), QStringLiteral("Qu   你好   42"));
    EXPECT_EQ(Utils::removeAllSpecialCharacter(QStringLiteral("---")), QString());
}

struct ProcessCase {
    QStringList lines;
    QString result;
};

TEST(UtilsText, ProcessJoinsRecognisedLines) {
    const ProcessCase cases[] = {
        {{QStringLiteral("Hello"), QStringLiteral("你 好"), QStringLiteral("1+1=2 x 3/4")}, QStringLiteral("你好\n\n")},
        {{QStringLiteral("a=3x/2"), QStringLiteral(" ")}, QStringLiteral("a=3×÷2\n\n")},
        {{QStringLiteral(" one "), QStringLiteral(""), QStringLiteral("two")}, QStringLiteral("one\n\ntwo\n\n")},
        {{QStringLiteral("中 文 行"), QStringLiteral("x=1"), QStringLiteral("第二 行")}, QStringLiteral("中文行\n\n第二行\n\n")},
        {{}, QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::process(c.lines), c.result) << c.lines.join(u'|').toStdString();
}

struct CleanCase {
    const char* markdown;
    const char* spoken;
};

TEST(UtilsText, CleanMarkdownForTTS) {
    const CleanCase cases[] = {
        {"# Title\nText.\n\nMore", "Title,\nText.\nMore"},
        {"a\n\nb", "a,\n\nb"},
        {"#\nText", "Text"},
        {"\nStart", "Start"},
        {"see [here](x) now", "see here now"},
        {"![p](x)pic", "pic"},
        {"|a|b|\n|---|---|\n|1|2|", ",a,b,\n,---,---,\n,1,2,"},
        {"**bold** and _it_ `code`", "bold and it code"},
        {"one\ntwo", "one,\ntwo"},
        {"一句话。\n下一句", "一句话。\n下一句"},
        {"他说”\n好", "他说”\n好"},
        {"a\n \nb", "a,\nb"},              // blank line holding a space: no "\n\n" in the match
        {"a\n---\nb", "a,\n\nb"},         // a rule line vanishes, its breaks merge
        {"a\u2028b", "a\u2028b"},          // only "\n" counts as a break
        {"[x\ny](z)", "[x,\ny](z)"},       // a link does not run over a line end
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::cleanMarkdownForTTS(QString::fromUtf8(c.markdown)).toStdString(), std::string(c.spoken))
            << c.markdown;
}

TEST(UtilsText, EmptyTextHasZeroSize) {
    QFont big;
    big.setPixelSize(80);
    EXPECT_EQ(Utils::boundingTextSize(QString(), big, 300), QSizeF(0, 0));
    const QSizeF one = Utils::boundingTextSize(QStringLiteral("word"), big, 300);
    EXPECT_GT(one.width(), 0);
    EXPECT_GT(one.height(), 0);
    // Wrapping at a narrow width makes the text taller, never wider than the limit.
    const QSizeF wrapped = Utils::boundingTextSize(QStringLiteral("word word word word"), big, 300);
    EXPECT_LE(wrapped.width(), 300);
    EXPECT_GT(wrapped.height(), one.height());
}

TEST(UtilsText, BoundingTextSizeStopsAtTwentyNineLines) {
    QFont f;
    f.setPixelSize(10);
    const QString many = QStringLiteral("w ").repeated(200);
    const QSizeF limited = Utils::boundingTextSize(many, f, 1);
    const QSizeF oneLine = Utils::boundingTextSize(QStringLiteral("w"), f, 1);
    EXPECT_NEAR(limited.height(), oneLine.height() * 29, oneLine.height());
}

}  // namespace

// Text with an unpaired UTF-16 surrogate (a cut emoji, a broken paste) still matches every
// regular expression: the surrogate counts as U+FFFD.
#include <gtest/gtest.h>

#include <QString>

#include "utils/ecma_regex.h"
#include "utils/math_util.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"

namespace {

const QString kHigh(QChar(0xD83D));  // the first half of an emoji, alone
const QString kLow(QChar(0xDE00));   // the second half, alone
const QString kEmoji = kHigh + kLow;
const QString kReplacement(QChar(QChar::ReplacementCharacter));

TEST(LoneSurrogates, BecomeTheReplacementCharacterAndPairsStay) {
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("a") + kHigh + QStringLiteral("b"), QStringLiteral("a") + kReplacement + QStringLiteral("b")},
        {kLow, kReplacement},
        {QStringLiteral("x") + kHigh, QStringLiteral("x") + kReplacement},  // a high one at the end
        {kLow + kHigh, kReplacement + kReplacement},                        // the wrong order
        {kEmoji + kHigh + kEmoji, kEmoji + kReplacement + kEmoji},
        {kEmoji, kEmoji},
        {QStringLiteral("平常的文字"), QStringLiteral("平常的文字")},
    };
    for (const Case& c : cases) EXPECT_EQ(ecma::wellFormed(c.text), c.expected) << c.text.size();
}

TEST(LoneSurrogates, LeaveTheTextMatchable) {
    EXPECT_TRUE(MathUtil::containsMathFormula(QStringLiteral("$x^2$ ") + kHigh));
    EXPECT_TRUE(WenAnUtil().hasComplexMathFormula(kLow + QStringLiteral("$x^2$")));
    EXPECT_TRUE(WenAnUtil().containsMarkdown(QStringLiteral("# 标题") + kHigh));
    // Sentences are still cut; the pieces keep the text as it was.
    EXPECT_EQ(WenAnUtil().wenAnToList(QStringLiteral("你好。") + kHigh + QStringLiteral("再见。")),
              (QStringList{QStringLiteral("你好。"), kHigh + QStringLiteral("再见。")}));
    EXPECT_EQ(ecma::split(QStringLiteral("a,") + kLow + QStringLiteral(",b"), ecma::regex(QStringLiteral(","))),
              (QStringList{QStringLiteral("a"), kLow, QStringLiteral("b")}));
    EXPECT_EQ(Utils::cleanMarkdownForTTS(QStringLiteral("## 标题") + kHigh), QStringLiteral("标题") + kReplacement);
}

}  // namespace

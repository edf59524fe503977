#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "host/utils.h"

namespace {

struct ConversionCase {
    const char* name;
    std::u16string input;
    std::string expected;
};

class WideToUtf8Test : public testing::TestWithParam<ConversionCase> {};

TEST_P(WideToUtf8Test, Converts) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(WideToUtf8(c.input.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8Test,
    testing::Values(ConversionCase{"empty", u"", ""}, ConversionCase{"ascii", u"a b", "a b"},
                    ConversionCase{"twoByte", u"\u00e9", "\xc3\xa9"},
                    ConversionCase{"cjk", u"\u5b66\u4e60", "\xe5\xad\xa6\xe4\xb9\xa0"},
                    ConversionCase{"surrogatePair", u"\U0001F600", "\xf0\x9f\x98\x80"},
                    ConversionCase{"unpairedHigh", std::u16string{u'a', char16_t(0xD83D), u'b'}, ""},
                    ConversionCase{"highAtEnd", std::u16string{u'a', char16_t(0xD83D)}, ""},
                    ConversionCase{"unpairedLow", std::u16string{char16_t(0xDE00), u'a'}, ""},
                    ConversionCase{"swappedPair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, ""}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(WideToUtf8, NullGivesEmpty) { EXPECT_EQ(WideToUtf8(nullptr), ""); }

TEST(CollectCommandLineArguments, SkipsProgramNameAndKeepsOrder) {
    const auto args = CollectCommandLineArguments({QStringLiteral("/usr/bin/ferrolux"), QStringLiteral("a"),
                                                   QStringLiteral("b c"), QStringLiteral("\u5b66\u4e60")});
    EXPECT_EQ(args, (std::vector<std::string>{"a", "b c", "\xe5\xad\xa6\xe4\xb9\xa0"}));
}

TEST(CollectCommandLineArguments, InvalidArgumentBecomesEmptyAndListKeepsLength) {
    QString broken = QStringLiteral("x");
    broken.append(QChar(0xD800));
    const auto args = CollectCommandLineArguments({QStringLiteral("ferrolux"), QStringLiteral("a"), broken,
                                                   QStringLiteral("z")});
    EXPECT_EQ(args, (std::vector<std::string>{"a", "", "z"}));
}

TEST(CollectCommandLineArguments, OnlyProgramNameGivesEmptyList) {
    EXPECT_TRUE(CollectCommandLineArguments({QStringLiteral("ferrolux")}).empty());
    EXPECT_TRUE(CollectCommandLineArguments({}).empty());
}

}  // namespace

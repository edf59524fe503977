// The localisation tables: complete in every locale, English fallbacks equal to the en
// table, and the locale-name fallback that picks a table.
#include <gtest/gtest.h>

#include <QSet>

#include "generated/intl/intl.h"
#include "generated/intl/messages_all.h"
#include "generated/l10n.h"

namespace {

// Reads the zh, zh_TW and en tables directly and compares them, then checks them again through S,
// where loadName switches the table that S objects share. A test that reads S::current() loads a
// locale first, because an earlier test may have left another one in place. The fallback test ties
// the accessors' built-in UTF-16 texts to the en table, and the locale test uses one text,
// tab_title3, to tell which table answered.
TEST(Localisation, EveryKeyHasATextInEveryLocaleAndTheTablesHoldTheSameKeys) {
    const auto& zh = messages_zh::messages().messages();
    const auto& tw = messages_zh_TW::messages().messages();
    const auto& en = messages_en::messages().messages();
    EXPECT_EQ(zh.size(), 199);
    // Sets ignore order, so the comparisons below fail only on a missing or an extra key.
    const QSet<QString> keys(zh.keyBegin(), zh.keyEnd());
    EXPECT_EQ(QSet<QString>(tw.keyBegin(), tw.keyEnd()), keys);
    EXPECT_EQ(QSet<QString>(en.keyBegin(), en.keyEnd()), keys);
    for (const QString& key : keys) {
        EXPECT_FALSE(zh.value(key).trimmed().isEmpty()) << key.toStdString();
        EXPECT_FALSE(tw.value(key).trimmed().isEmpty()) << key.toStdString();
        EXPECT_FALSE(en.value(key).trimmed().isEmpty()) << key.toStdString();
    }
}

TEST(Localisation, EachAccessorsFallbackIsItsEnglishText) {
    const auto& en = messages_en::messages().messages();
    // There are fewer accessors than the 199 keys, and the loop runs from accessor to table, so a
    // key without an accessor is not compared here.
    ASSERT_EQ(S::accessors().size(), 115u);
    S::loadName(QStringLiteral("en_US"));
    for (const auto& accessor : S::accessors()) {
        const QString key = QString::fromLatin1(accessor.key);
        const QString fallback = QString::fromUtf16(accessor.fallback);
        EXPECT_EQ(fallback, en.value(key)) << accessor.key;
        // The parentheses around the member pointer are needed, because a call binds tighter than
        // the .* operator.
        EXPECT_EQ((S::current().*accessor.get)(), fallback) << accessor.key;
    }
}

TEST(Localisation, LocaleNamesPickTheirTable) {
    struct Case {
        const char* locale;
        const char* expected;  // tab_title3 in the table that serves the locale
    };
    // zh_HK lands on the zh table rather than zh_TW, and zh-tw shows that neither a hyphen nor
    // lower case keeps a name from its table.
    const Case cases[] = {
        {"zh_CN", "语法"}, {"zh_TW", "文法"}, {"en_US", "Gram"}, {"zh_HK", "语法"}, {"zh-tw", "文法"}, {"zh", "语法"},
    };
    for (const Case& c : cases) {
        S::loadName(QString::fromLatin1(c.locale));
        EXPECT_EQ(S::current().tab_title3(), QString::fromUtf8(c.expected)) << c.locale;
    }
    // A locale with no table answers in English; an S made earlier follows the newest load.
    const S before = S::loadName(QStringLiteral("zh_CN"));
    S::loadName(QStringLiteral("fr_FR"));
    EXPECT_EQ(before.tab_title3(), QStringLiteral("Gram"));
}

TEST(Localisation, OnlyEnglishAndChineseLocalesAreSupported) {
    // The language decides, not the region. French is refused here although loadName still answers
    // it in English.
    EXPECT_TRUE(AppLocalizationDelegate::isSupported(QLocale(QLocale::Chinese, QLocale::HongKong)));
    EXPECT_TRUE(AppLocalizationDelegate::isSupported(QLocale(QLocale::English, QLocale::Australia)));
    EXPECT_FALSE(AppLocalizationDelegate::isSupported(QLocale(QLocale::French, QLocale::France)));
}

TEST(Localisation, TextsKeepTheirMarkersAndLineBreaks) {
    const auto& zh = messages_zh::messages().messages();
    EXPECT_EQ(zh.value(QStringLiteral("tips_paizhaozhanghao")).count(QLatin1Char('\n')), 1);
    for (const auto* table : {&messages_zh::messages(), &messages_zh_TW::messages(), &messages_en::messages()}) {
        EXPECT_TRUE(table->messages().value(QStringLiteral("resend_timer")).contains(QStringLiteral("%s")))
            << table->localeName().toStdString();
    }
}

}  // namespace

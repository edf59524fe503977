// The interface locale follows the interface language, whatever the system prefers.
#include <gtest/gtest.h>

#include <QLocale>

#include "config/app_config.h"
#include "generated/l10n.h"
#include "main.h"

namespace {

TEST(LocaleResolution, TheInterfaceLanguageDecidesNotTheSystem) {
    const QLocale system = QLocale();
    // With the default held at en_US, a result taken from it would fail both Chinese rows;
    // zh_Hant, for one, must give zh_TW.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // a system preferring English
    struct Case {
        veskLang lang;
        const char* locale;
        const char* study;
    };
    const Case cases[] = {{veskLang::zh, "zh_CN", "学习"}, {veskLang::zh_Hant, "zh_TW", "學習"}, {veskLang::en, "en_US", "Study"}};
    for (const Case& c : cases) {
        AppConfig::localLang = c.lang;
        const QLocale chosen = MyApp::localeResolution();
        EXPECT_EQ(chosen.name(), QString::fromLatin1(c.locale));
        S::load(chosen);
        EXPECT_EQ(S::current().tab_title1(), QString::fromUtf8(c.study)) << c.locale;
    }
    // Both settings are process-wide and outlive the test, so they are set for whatever runs next:
    // the language to zh, the default locale to the one saved on entry.
    AppConfig::localLang = veskLang::zh;
    QLocale::setDefault(system);
}

}  // namespace

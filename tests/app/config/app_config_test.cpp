// Start-up configuration: language and time zone, image addresses, the user check, channels.
#include <QSet>
#include <gtest/gtest.h>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "config/vesk_config.h"
#include "models/main/user_info.h"
#include "platform/log/log.h"
#include "platform/prefs/preferences.h"
#include "support/log_capture.h"
#include "tools/user_tools.h"

using ferrolux_test::LogCapture;

namespace {

// Fake time zone query that finishes at once with the given name. The name is taken by value so
// that the coroutine holds its own copy. Tests place it in AppConfig::environment() in place of
// the system query, then run init() and read the resulting static flags.
QCoro::Task<QString> zone(QString name) { co_return name; }
QCoro::Task<QString> failingZone() {
    throw std::runtime_error("no time zone service");
    // Never reached, yet needed: co_return is what makes this function a coroutine. Without it the
    // exception would leave the call directly instead of being carried by the task to whoever
    // awaits it.
    co_return QString();
}

// Blocks until the init() task has finished, so the static results can be read on the next line.
void runInit() { QCoro::waitFor(AppConfig::init()); }

void storeUser(std::optional<QString> lang) {
    // Awaited first, because the plain instance() accessor is used right below.
    QCoro::waitFor(UserTools::getInstance());
    UserInfo u;
    u.id = 42;
    u.userLang = lang;
    UserTools::instance()->setUserData(u);
}

// Removes both the stored record and the copy held in memory. With one of them left, a later
// lookup could still find the user.
void forgetUser() {
    QCoro::waitFor(UserTools::getInstance());
    platform::Preferences::shared()->remove(UserTools::kUserDataKey);
    UserTools::instance()->dropCachedUser();
}

}  // namespace

// Recognised forms give zh_Hant or en. Anything else, including "fr_FR" and an empty name, falls
// back to zh. The separator matters: "zh-Hant-TW" is recognised, "zh_Hant_TW" is not.
TEST(LocaleLanguage, PatternsDecideTheLanguage) {
    const std::pair<const char*, veskLang> cases[] = {
        {"zh_Hant_TW", veskLang::zh},  // underscores: none of the patterns
        {"zh-Hant-TW", veskLang::zh_Hant}, {"zh_TW", veskLang::zh_Hant}, {"zh_HK", veskLang::zh_Hant},
        {"zh-HK", veskLang::zh_Hant},      {"zh-TW", veskLang::zh_Hant}, {"en_US", veskLang::en},
        {"en", veskLang::en},              {"fr_FR", veskLang::zh},      {"zh_CN", veskLang::zh},
        {"", veskLang::zh},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(AppConfig::languageOfLocale(QString::fromLatin1(name)), want) << name;
}

// Saves the environment hooks before each test and puts them back afterwards, because they are
// static and the tests replace them. The stored user is removed on both sides, so no test sees
// another's user.
class InitTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = AppConfig::environment();
        forgetUser();
        // Known starting values, so that a result left by an earlier init() cannot pass for a new
        // one.
        AppConfig::localLang = veskLang::zh;
        AppConfig::isChinaTimezone = false;
    }
    void TearDown() override {
        AppConfig::environment() = saved;
        forgetUser();
    }
    void setEnv(std::function<QCoro::Task<QString>()> tz, QString locale) {
        AppConfig::environment().timeZoneName = std::move(tz);
        // The locale is captured by copy, since the lambda is called after setEnv has returned.
        AppConfig::environment().localeName = [locale] { return locale; };
    }
    AppConfig::Environment saved;
};

// The time zone decides the China flag, whatever the language. The locale decides the language as
// long as no user is stored. Once there is one, the user's language wins, and an empty, missing or
// unknown value gives zh without going back to the locale.
TEST_F(InitTest, TimeZoneLocaleAndStoredLanguage) {
    struct Case {
        const char* zone;
        const char* locale;
        // The inner optional is empty for a user who exists but has no language.
        std::optional<std::optional<QString>> user;  // none: no stored user
        bool china;
        veskLang lang;
    };
    // In the rows with a user, the locale mostly points to another language than the expected one:
    // "en_US" with an unset language must give zh, not en. The inner
    // std::optional<QString>(std::nullopt) is spelled out because a bare std::nullopt would mean
    // no user at all. Taipei shows that a Chinese locale alone does not set the flag.
    const Case cases[] = {
        {"Asia/Shanghai", "zh_CN", std::nullopt, true, veskLang::zh},
        {"Europe/Berlin", "en_US", std::nullopt, false, veskLang::en},
        {"Asia/Taipei", "zh_TW", std::nullopt, false, veskLang::zh_Hant},
        {"Asia/Shanghai", "en_US", std::optional<QString>(QString()), true, veskLang::zh},  // empty userLang -> zh
        {"Asia/Shanghai", "en_US", std::optional<QString>(std::nullopt), true, veskLang::zh},
        {"Asia/Shanghai", "zh_CN", std::optional<QString>(QStringLiteral("en")), true, veskLang::en},
        {"Asia/Shanghai", "en_US", std::optional<QString>(QStringLiteral("zh_Hant")), true, veskLang::zh_Hant},
        {"Asia/Shanghai", "en_US", std::optional<QString>(QStringLiteral("fr")), true, veskLang::zh},
    };
    for (const Case& c : cases) {
        forgetUser();
        if (c.user) storeUser(*c.user);
        setEnv([z = QString::fromLatin1(c.zone)] { return zone(z); }, QString::fromLatin1(c.locale));
        // Reset for each row. Otherwise a run of init() that set nothing would pass on the
        // previous row's values.
        AppConfig::isChinaTimezone = false;
        AppConfig::localLang = veskLang::zh;
        runInit();
        EXPECT_EQ(AppConfig::isChinaTimezone, c.china) << c.zone << " " << c.locale;
        EXPECT_EQ(AppConfig::localLang, c.lang) << c.zone << " " << c.locale;
    }
    EXPECT_TRUE(AppConfig::tabletMode);
}

// The stored user and the locale both say English, so ending with zh shows that a failed zone
// query also stops the language from being chosen. init() logs the failure and does not let the
// exception out.
TEST_F(InitTest, FailingTimeZoneQueryKeepsFlagFalseAndLanguageZh) {
    storeUser(QStringLiteral("en"));
    setEnv([] { return failingZone(); }, QStringLiteral("en_US"));
    LogCapture log;
    runInit();
    EXPECT_FALSE(AppConfig::isChinaTimezone);
    EXPECT_EQ(AppConfig::localLang, veskLang::zh);
    EXPECT_TRUE(log.contains(QStringLiteral("获取时区信息失败：")));
}

// A name with the upload prefix goes to the upload folder and gets ".jpg" if it has no extension.
// An "OHR." name goes to the image search root, where size and extension are added if absent and
// "th?id=" is not doubled. A full address is returned unchanged, and other names go to the
// server's general image folder.
TEST(VeskConfigImages, AddressRules) {
    AppConfig::currentServer() = QStringLiteral("https://srv.example");
    DeploySettings::set(QStringLiteral("imageSearchRoot"), "https://img.example/");
    const std::pair<const char*, const char*> cases[] = {
        {"tarnwick_123", "https://srv.example/playerbgimages/泊岩用户上传/tarnwick_123.jpg"},
        {"tarnwick_123.png", "https://srv.example/playerbgimages/泊岩用户上传/tarnwick_123.png"},
        {"OHR.Falls_1920x1200.jpg", "https://img.example/th?id=OHR.Falls_1920x1200.jpg"},
        {"th?id=OHR.Falls_1920x1200.jpg", "https://img.example/th?id=OHR.Falls_1920x1200.jpg"},
        {"OHR.Falls", "https://img.example/th?id=OHR.Falls_1920x1200.jpg"},
        {"https://cdn.example/a.jpg", "https://cdn.example/a.jpg"},
        {"bg01.jpg", "https://srv.example/playerbgimages/bg01.jpg"},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(VeskConfig::getImg(QString::fromUtf8(name)), QString::fromUtf8(want)) << name;
}

// Without a stored user the own id counts as 0, so 0 matches. Once user 42 is stored, 0 no longer
// does.
TEST(AppConfigUser, IsMyselfWithoutAndWithAUser) {
    forgetUser();
    EXPECT_TRUE(AppConfig::isMyself(0));
    EXPECT_FALSE(AppConfig::isMyself(42));
    storeUser(QStringLiteral("zh"));
    EXPECT_TRUE(AppConfig::isMyself(42));
    EXPECT_FALSE(AppConfig::isMyself(0));
    forgetUser();
}

TEST(AppConfigChannels, RandomPickersCoverExactlyTheirMembers) {
    const QSet<QString> chat = {QStringLiteral("gpt"), QStringLiteral("gemini"), QStringLiteral("deeps"),
                                QStringLiteral("ali"), QStringLiteral("kimi"), QStringLiteral("baidu")};
    QMap<QString, int> chatSeen, imgSeen;
    for (int i = 0; i < 3000; ++i) {
        // operator[] inserts a zero for a channel not seen before, so the map's keys end up as the
        // set of channels drawn.
        ++chatSeen[AppConfig::getRandomChatChannel()];
        ++imgSeen[AppConfig::getRandomImgChannel()];
    }
    // Set equality catches a channel that never came up as well as one that should not exist.
    EXPECT_EQ(QSet<QString>(chatSeen.keyBegin(), chatSeen.keyEnd()), chat);
    EXPECT_EQ(QSet<QString>(imgSeen.keyBegin(), imgSeen.keyEnd()),
              (QSet<QString>{QStringLiteral("gpt"), QStringLiteral("baidu")}));
    // Each member equally likely: 500 expected per chat channel, 1500 per image channel.
    for (int n : chatSeen) EXPECT_GT(n, 380);
    for (int n : imgSeen) EXPECT_GT(n, 1350);
}

// Checks the entries by position, so inserting or moving a voice in the table breaks this test
// even when the total stays 34.
TEST(AppConfigVoices, BuiltInTableHas34VoicesInOrder) {
    const auto voices = AppConfig::builtInVoices();
    ASSERT_EQ(voices.size(), 34);
    EXPECT_EQ(voices[0].value(QStringLiteral("voice")), QStringLiteral("aitong"));
    EXPECT_EQ(voices[1].value(QStringLiteral("source")), QStringLiteral("gpt"));
    EXPECT_TRUE(voices[1].value(QStringLiteral("audio")).endsWith(QStringLiteral("/API/docs/audio/alloy.wav")));
    // value() gives a null string for a missing key, which equals QString(), so this holds for an
    // absent sample as well as an empty one.
    EXPECT_EQ(voices[3].value(QStringLiteral("audio")), QString());
    EXPECT_EQ(voices[33].value(QStringLiteral("voice")), QStringLiteral("system"));
    // For the last voice this field holds a sentence, not the address of a sound file, so code
    // that plays "audio" cannot treat each entry as a link.
    EXPECT_EQ(voices[33].value(QStringLiteral("audio")), QStringLiteral("棠溪是一款智能AI学习软件"));
}

TEST(AppConfigAds, IdNeedsPackageAndKnownEntries) {
    AppConfig::adsConfig().clear();
    AppConfig::adsConfig()[AppConfig::packageName.isEmpty() ? QStringLiteral("x") : AppConfig::packageName] = {};
    // Fills in packageName, the key under which getID looks up its entries. The configuration for
    // this package can be set only after that.
    QCoro::waitFor(AppConfig::readAppInfo());
    ASSERT_FALSE(AppConfig::packageName.isEmpty());  // the test program has a name
    AppConfig::adsConfig()[AppConfig::packageName] = {{QStringLiteral("BannerId"), QStringLiteral("banner-1")}};
    forgetUser();
    EXPECT_EQ(AppConfig::getID(QStringLiteral("BannerId")), QStringLiteral("banner-1"));
    // An unknown entry name throws rather than returning an empty id. The same exception follows
    // below when the package has no configuration at all.
    EXPECT_THROW(AppConfig::getID(QStringLiteral("InterId")), std::out_of_range);
    AppConfig::adsConfig().clear();
    EXPECT_THROW(AppConfig::getID(QStringLiteral("BannerId")), std::out_of_range);
}

TEST(DeploymentSettings, SecretsByNameNeverReachTheLog) {
    // "Key" counts as a word of its own: openAiKey and keyAssetAesIv are secret, while
    // windowTitleKeyword and monkeyName merely contain the letters and stay visible.
    const std::pair<const char*, bool> cases[] = {
        {"openAiKey", true},           {"keyAssetAesIv", true},       {"fallbackBearerToken", true},
        {"dbPassword", true},          {"clientSecret", true},        {"windowTitleKeyword", false},
        {"youdaoHost", false},         {"monkeyName", false},
    };
    for (const auto& [name, secret] : cases) {
        const QString value = QStringLiteral("value-of-") + QString::fromLatin1(name);
        // Has to come before logging. The line logged below holds the value and not the setting's
        // name, so the log can hide it only if it already knows the value.
        DeploySettings::set(QString::fromLatin1(name), value.toStdString());
        LogCapture log;
        platform::logLine(QStringLiteral("setting: ") + value);
        EXPECT_EQ(!log.contains(value), secret) << name;
        // Hiding concerns the log alone; reading the setting gives the full value for secrets too.
        EXPECT_EQ(DeploySettings::text(QString::fromLatin1(name)), value) << name;
    }
}

/*
 * Holds the process-wide state and the start-up sequence that fills it. Most larger values sit in
 * function-local statics, built on first access and returned by reference, so a caller that
 * changes one changes it for everybody. Start-up loads the tools and preferences first, then
 * settles the language, and finally records the application's name, which the ad id lookup uses as
 * its table key. That lookup also needs the ad table to have been filled.
 */
#include "config/app_config.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimeZone>
#include <exception>
#include <stdexcept>

#include "config/deploy_settings.h"
#include "platform/async/async.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "tools/chat_tools.h"
#include "tools/font_tools.h"
#include "tools/publish_tools.h"
#include "tools/user_tools.h"
#include "utils/sp_util.h"

QString veskLangName(veskLang lang) {
    switch (lang) {
        case veskLang::zh: return QStringLiteral("zh");
        case veskLang::zh_Hant: return QStringLiteral("zh_Hant");
        case veskLang::en: return QStringLiteral("en");
    }
    // Reached only by a value outside the enumerators; the switch covers all of them.
    return QStringLiteral("zh");
}

// Exact and case-sensitive, unlike languageOfLocale: "zh_TW" gives no value here.
std::optional<veskLang> veskLangFromName(const QString& name) {
    if (name == QLatin1String("zh")) return veskLang::zh;
    if (name == QLatin1String("zh_Hant")) return veskLang::zh_Hant;
    if (name == QLatin1String("en")) return veskLang::en;
    return std::nullopt;
}

// Stays in force until init() decides, and also when the time zone query throws.
veskLang AppConfig::localLang = veskLang::zh;
bool AppConfig::tabletMode = false;
bool AppConfig::isChinaTimezone = false;
qint64 AppConfig::currentCategoryId = 0;
QString AppConfig::packageName;
std::optional<PackageInfo> AppConfig::packageInfo;
QString AppConfig::aliToken;
const QString AppConfig::chatSamplePhrase = QStringLiteral("我喜欢读书");
const QString AppConfig::defaultColorString = QStringLiteral("0xFF000000");

QString AppConfig::aliAccessKeyId;
QString AppConfig::aliAccessKeySecret;
QString AppConfig::aliYunYinAppkey;
QString AppConfig::youdaoAppKey;
QString AppConfig::youdaoAppId;
QString AppConfig::youdaoAppWenzishibieId;
QString AppConfig::youdaoAppWenzishibieAppKey;
QString AppConfig::aliWanxiangAppkey;
QString AppConfig::aliQianWenAppkey;

QStringList& AppConfig::apiServerList() {
    static QStringList list = [] {
        QStringList out;
        for (const QString& host : DeploySettings::list(QStringLiteral("serverHosts")))
            out.append(QStringLiteral("https://") + host);
        return out;
    }();
    return list;
}

// A separate copy: once made, changes to either list do not show in the other.
QStringList& AppConfig::avaliableServers() {
    static QStringList list = apiServerList();
    return list;
}

QString& AppConfig::currentServer() {
    static QString server = [] {
        const QString configured = DeploySettings::text(QStringLiteral("currentServer"));
        if (!configured.isEmpty()) return configured;
        // Unlike operator[], value(0) gives an empty string when no hosts are configured.
        return apiServerList().value(0);
    }();
    return server;
}

// Never deleted, so it stays usable while other static objects are destroyed at exit.
platform::EventBus* AppConfig::eventBus() {
    static platform::EventBus* bus = new platform::EventBus();
    return bus;
}

platform::Navigator* AppConfig::navigatorKey() { return platform::Navigator::global(); }

UserTools* AppConfig::userTools() { return UserTools::instance(); }
PublishTools* AppConfig::publishTools() { return PublishTools::instance(); }
FontTools* AppConfig::fontTools() { return FontTools::instance(); }
ChatTools* AppConfig::chatTools() { return ChatTools::instance(); }

// Builds a fresh table on each call, independent of edits made through soundList(). The last entry
// is written out by hand because its "audio" holds a Chinese sentence, where the other "gpt"
// entries have a sample address.
QList<VoiceEntry> AppConfig::builtInVoices() {
    const QString sampleHost = DeploySettings::text(QStringLiteral("voiceSampleHost"));
    auto ali = [](const char* title, const char* voice) {
        return VoiceEntry{{QStringLiteral("source"), QStringLiteral("ali")},
                          {QStringLiteral("title"), QString::fromUtf8(title)},
                          {QStringLiteral("voice"), QString::fromUtf8(voice)},
                          {QStringLiteral("audio"), QString()}};
    };
    // Derives the sample address from the voice name: "alloy" becomes the sample host followed by
    // "/API/docs/audio/alloy.wav". Entries from the "ali" helper leave the address empty.
    auto gpt = [&sampleHost](const char* title, const char* voice) {
        const QString v = QString::fromUtf8(voice);
        return VoiceEntry{{QStringLiteral("source"), QStringLiteral("gpt")},
                          {QStringLiteral("title"), QString::fromUtf8(title)},
                          {QStringLiteral("voice"), v},
                          {QStringLiteral("audio"), sampleHost + QStringLiteral("/API/docs/audio/") + v + QStringLiteral(".wav")}};
    };
    return {
        ali("甜美童音(女声) - 小学生推荐", "aitong"),
        gpt("美音-女声 alloy - 地道英语推荐", "alloy"),
        gpt("美音-男声 echo - 地道英语推荐", "echo"),
        ali("Beth - 慢速英文", "beth"),
        ali("知小白(普通话女声)", "zhixiaobai"),
        ali("知锋(多种情感男声)", "zhifeng_emo"),
        ali("知妙(多种情感女声)", "zhimiao_emo"),
        ali("知燕(多种情感女声)", "zhiyan_emo"),
        ali("知米(多种情感女声)", "zhimi_emo"),
        ali("知贝(多种情感童声)", "zhibei_emo"),
        ali("知硕(普通话男声)", "zhishuo"),
        ali("小云(标准女声)", "xiaoyun"),
        ali("小刚(标准男声)", "xiaogang"),
        ali("若兮(温柔女声)", "ruoxi"),
        ali("思琪(温柔女声)", "siqi"),
        ali("思佳(温柔女声)", "sijia"),
        ali("艾雅(严厉女声)", "aiya"),
        ali("艾美(甜美女声)", "aimei"),
        ali("艾雨(自然女声)", "aiyu"),
        ali("艾悦(温柔女声)", "aiyue"),
        ali("小玥(四川话女声)", "chuangirl"),
        ali("Lydia(英中双语女声)", "lydia"),
        ali("Stella(知性女声)", "stella"),
        ali("Stanley(沉稳男声)", "stanley"),
        ali("小仙(亲切女声)", "xiaoxian"),
        ali("猫小美(活力女声)", "maoxiaomei"),
        ali("大虎(东北话男声)", "dahu"),
        gpt("美音 fable", "fable"),
        gpt("美音-男音柔和 onyx", "onyx"),
        gpt("美音-乡村女声 nova", "nova"),
        gpt("美音 shimmer", "shimmer"),
        ali("Betty - 慢速英文", "betty"),
        ali("Cindy - 慢速英文", "cindy"),
        VoiceEntry{{QStringLiteral("source"), QStringLiteral("gpt")},
                   {QStringLiteral("title"), QStringLiteral("系统声音（不支持中英混合）")},
                   {QStringLiteral("voice"), QStringLiteral("system")},
                   {QStringLiteral("audio"), QStringLiteral("棠溪是一款智能AI学习软件")}},
    };
}

QList<VoiceEntry>& AppConfig::soundList() {
    static QList<VoiceEntry> list = builtInVoices();
    return list;
}

// Starting at the current time means the cached token has no validity left from the outset.
qint64& AppConfig::aliTokenExpireTime() {
    static qint64 t = QDateTime::currentSecsSinceEpoch();
    return t;
}

QString AppConfig::appStoreId() { return DeploySettings::text(QStringLiteral("appStoreId")); }

// Starts empty; until AdConfig::install() has run, getID finds no package in it.
AppConfig::AdsTable& AppConfig::adsConfig() {
    static AdsTable table;
    return table;
}

AppConfig::Environment AppConfig::systemEnvironment() {
    Environment env;
    // The lambda captures nothing, so its coroutine cannot refer to a closure that is already
    // gone.
    env.timeZoneName = []() -> QCoro::Task<QString> {
        co_return QString::fromUtf8(QTimeZone::systemTimeZoneId());
    };
    env.localeName = [] { return QLocale::system().name(); };
    return env;
}

// Returned by reference so that a test can replace the functions; it has to do so before init()
// reads them.
AppConfig::Environment& AppConfig::environment() {
    static Environment env = systemEnvironment();
    return env;
}

// Matches by substring, Traditional Chinese first: "zh_TW" gives zh_Hant and "en_US" gives en.
// Whatever matches nothing, such as "zh_CN" or "fr_FR", falls back to zh.
veskLang AppConfig::languageOfLocale(const QString& name) {
    for (const char* p : {"zh_HK", "zh_TW", "zh-Hant", "zh-HK", "zh-TW"})
        if (name.contains(QLatin1String(p))) return veskLang::zh_Hant;
    if (name.contains(QLatin1String("en"))) return veskLang::en;
    return veskLang::zh;
}

QCoro::Task<> AppConfig::init() {
    // The user tools must be loaded before the user's language is read further down.
    co_await UserTools::getInstance();
    co_await PublishTools::getInstance();
    co_await FontTools::getInstance();
    co_await ChatTools::getInstance();
    co_await SPUtil::perInit();

    // A failed query is logged and start-up goes on. Since the zone is asked first, a throw there
    // also skips the locale and the user's own language.
    try {
        const QString zone = co_await environment().timeZoneName();
        isChinaTimezone = zone.contains(QLatin1String("Asia/Shanghai"));
        localLang = languageOfLocale(environment().localeName());
        platform::logLine(QStringLiteral("localLang") + veskLangName(localLang));
        if (const auto user = UserTools::instance()->getUserData()) {
            // The stored user's choice overrides the system locale. A user with no language, or an
            // unknown one, gets zh even on an English system.
            const QString lang = user->userLang.value_or(QString());
            localLang = lang == QLatin1String("en")        ? veskLang::en
                        : lang == QLatin1String("zh_Hant") ? veskLang::zh_Hant
                                                           : veskLang::zh;
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("获取时区信息失败：") + QString::fromUtf8(e.what()));
    }

    co_await readAppInfo();
    co_await isTablet();
}

// Detects nothing: the flag and the result are true on each call.
QCoro::Task<bool> AppConfig::isTablet() {
    tabletMode = true;
    co_return true;
}

QCoro::Task<> AppConfig::readAppInfo() {
    const QString name = QCoreApplication::applicationName();
    // Without a name both fields are cleared together, so no stale package survives; with one, the
    // same text serves as display name and package name.
    if (name.isEmpty()) {
        packageInfo.reset();
        packageName.clear();
        co_return;
    }
    packageInfo = PackageInfo{name, name, QCoreApplication::applicationVersion()};
    packageName = name;
}

QString AppConfig::getID(const QString& key) {
    if (packageName.isEmpty()) {
        // QCoro tasks start at once and readAppInfo never suspends, so it has finished when the
        // next line checks the name again.
        platform::fireAndForget(readAppInfo(), "readAppInfo");
        if (packageName.isEmpty()) return QStringLiteral("app config 出错，包名为空");
    }
    QString entry = packageName;
    const QString uid = UserTools::instance()->userId();
    // A tester's user id replaces the package name as the lookup key, whatever application is
    // running.
    if (DeploySettings::list(QStringLiteral("testerUserIds")).contains(uid)) {
        entry = QStringLiteral("test");
        platform::logLine(QStringLiteral("使用测试广告的配置"));
    }
    const AdsTable& table = adsConfig();
    const auto app = table.constFind(entry);
    if (app == table.constEnd())
        throw std::out_of_range("the ad configuration has no entry for " + entry.toStdString());
    // Only an absent key throws; an id that is present but empty is returned as it is.
    const auto id = app->constFind(key);
    if (id == app->constEnd())
        throw std::out_of_range("the ad configuration has no key " + key.toStdString());
    platform::logLine(QStringLiteral("Config ID: ") + key + QStringLiteral(" - ") + *id + QStringLiteral(", User Id:") + uid);
    return *id;
}

// Compares decimal text, so 42 matches the user id "42" but not "042".
bool AppConfig::isMyself(qint64 id) { return QString::number(id) == UserTools::instance()->userId(); }

QString AppConfig::getRandomChatChannel() {
    static const char* names[] = {"gpt", "gemini", "deeps", "ali", "kimi", "baidu"};
    // The bound must equal the array length: bounded(6) yields 0 to 5.
    return QString::fromLatin1(names[QRandomGenerator::system()->bounded(6)]);
}

QString AppConfig::getRandomImgChannel() {
    return QRandomGenerator::system()->bounded(2) == 0 ? QStringLiteral("gpt") : QStringLiteral("baidu");
}

#pragma once
// Process-wide configuration read without a view context: servers, interface language, the
// event bus, the tool singletons, the voice table, the speech-token cache, the service keys
// and a few flags. AppConfig::init() fills it at start-up.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QWidget;

namespace platform {
class EventBus;
class Navigator;
}  // namespace platform
class UserTools;
class PublishTools;
class FontTools;
class ChatTools;

// The interface language; its member name is sent to the server.
enum class veskLang { zh, zh_Hant, en };
APP_EXPORT QString veskLangName(veskLang lang);  // "zh", "zh_Hant", "en"
APP_EXPORT std::optional<veskLang> veskLangFromName(const QString& name);

// The platform's application information.
struct PackageInfo {
    QString appName;
    QString packageName;
    QString version;
};

using VoiceEntry = QMap<QString, QString>;  // "source", "title", "voice", "audio"

class APP_EXPORT AppConfig {
public:
    // ---- servers --------------------------------------------------------------------
    // The configured app servers ("https://" + host), in order; made on first read.
    static QStringList& apiServerList();
    // The working servers in order of preference: the one list every HTTP client reads and
    // the server probe replaces in place. Starts as a copy of apiServerList().
    static QStringList& avaliableServers();
    // The preferred server base URL (written only by the server probe).
    static QString& currentServer();

    // ---- process-wide objects -----------------------------------------------------
    static platform::EventBus* eventBus();
    // The shell's global navigator (nullptr before the shell made it).
    static platform::Navigator* navigatorKey();
    // The tool singletons: a new, unloaded instance on first read; init() loads them.
    static UserTools* userTools();
    static PublishTools* publishTools();
    static FontTools* fontTools();
    static ChatTools* chatTools();
    // The one GlobalStore, ThemeStore and system voice engine are reached through their own
    // classes (GlobalStore::getInstance() etc.), owned by the shared-stores, theme and speech code.

    // ---- language and flags ---------------------------------------------------------
    static veskLang localLang;
    static bool tabletMode;
    static bool isChinaTimezone;
    static qint64 currentCategoryId;
    static QString packageName;
    static std::optional<PackageInfo> packageInfo;

    // ---- voices and speech token ----------------------------------------------------
    // The voice table; on first read the 34 built-in voices.
    static QList<VoiceEntry>& soundList();
    static QList<VoiceEntry> builtInVoices();
    // End of validity of the cached speech token, seconds since 1970 UTC (on first read: now).
    static qint64& aliTokenExpireTime();
    static QString aliToken;  // empty: absent

    // ---- fixed texts ----------------------------------------------------------------
    static QString appStoreId();
    static const QString chatSamplePhrase;
    static const QString defaultColorString;

    // ---- service keys (filled by initAppKeys; empty: absent) -------------------------
    static QString aliAccessKeyId;
    static QString aliAccessKeySecret;
    static QString aliYunYinAppkey;
    static QString youdaoAppKey;
    static QString youdaoAppId;
    static QString youdaoAppWenzishibieId;
    static QString youdaoAppWenzishibieAppKey;
    static QString aliWanxiangAppkey;
    static QString aliQianWenAppkey;

    // ---- operations -----------------------------------------------------------------
    // Start-up: tool singletons, preferences, time zone and language, application
    // information, tablet flag. Awaited once by main.
    static QCoro::Task<> init();
    static QCoro::Task<bool> isTablet();
    static QCoro::Task<> readAppInfo();
    // The ad-unit id of a placement key. Throws std::out_of_range when the ad table lacks the
    // package name or the key.
    static QString getID(const QString& key);
    static bool isMyself(qint64 id);
    static QString getRandomChatChannel();  // one of the six channel names, equally likely
    static QString getRandomImgChannel();   // "gpt" or "baidu", equally likely

    // ---- view helpers (defined with the shell, view/app_config_views.cpp) -----------
    // Drops the keyboard focus when a view inside the navigator holds it.
    static void hideKeyboard();
    // The shared empty-state view: a refresh button (calls `ontap` when given) above `title`.
    static QWidget* initEmpty(const QString& title = QStringLiteral("暂无数据"), std::function<void()> ontap = {});

    // ---- what init() asks of the system (replaceable for tests) ---------------------
    struct Environment {
        std::function<QCoro::Task<QString>()> timeZoneName;  // may throw
        std::function<QString()> localeName;
    };
    static Environment& environment();
    static Environment systemEnvironment();
    // Language of a locale name as init() decides it.
    static veskLang languageOfLocale(const QString& localeName);

    // The ad configuration table: package name -> (key -> id); the tester entry is "test".
    // Filled by the ads code.
    using AdsTable = QMap<QString, QMap<QString, QString>>;
    static AdsTable& adsConfig();
};

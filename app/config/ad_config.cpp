/*
 * Builds three fixed configurations from the deployment settings and maps package names to them.
 * Each is made on first use and then kept for the life of the process, so settings changed later
 * have no effect on it. The install step copies the map into AppConfig's table, which must happen
 * before an id is looked up there.
 */
#include "config/ad_config.h"

#include "config/app_config.h"
#include "config/deploy_settings.h"

namespace {

AdConfig::Config make(const char* configuration, const QString& appWord) {
    const auto ids = DeploySettings::value(QStringLiteral("adIds"));
    AdConfig::Config config;
    for (const QString& key : AdConfig::keys()) {
        QString value;
        // The const operator[] needs an existing key, so the contains test must come first. A
        // missing group or a value that is not text leaves an empty string, and the key is still
        // inserted.
        if (ids.is_object() && ids.contains(configuration) && ids[configuration].is_object()) {
            const auto& v = ids[configuration].value(key.toStdString(), nlohmann::ordered_json());
            if (v.is_string()) value = QString::fromStdString(v.get<std::string>());
        }
        config.insert(key, value);
    }
    // Set after the loop on purpose: these two replace whatever the settings hold under the same
    // keys.
    config[QStringLiteral("App")] = appWord;
    config[QStringLiteral("AppleId")] = AppConfig::appStoreId();
    return config;
}

}  // namespace

// A Config is a QMap and iterates sorted by key, so only this list carries the intended order.
const QStringList& AdConfig::keys() {
    static const QStringList k = {QStringLiteral("App"),      QStringLiteral("AppleId"), QStringLiteral("AdmobAppId"),
                                  QStringLiteral("BannerId"), QStringLiteral("InterId"), QStringLiteral("RewardId"),
                                  QStringLiteral("OpenAds")};
    return k;
}

const AdConfig::Config& AdConfig::testApp() {
    static const Config c = make("testApp", QStringLiteral("morrowdale"));
    return c;
}
const AdConfig::Config& AdConfig::playStoreNorvask() {
    static const Config c = make("playStoreNorvask", QStringLiteral("Norvask"));
    return c;
}
const AdConfig::Config& AdConfig::iOSNorvask() {
    static const Config c = make("iOSNorvask", QStringLiteral("morrowdale"));
    return c;
}

const QMap<QString, AdConfig::Config>& AdConfig::adsConfig() {
    static const QMap<QString, Config> table = {
        {QStringLiteral("com.tarnwick.halvecrest"), iOSNorvask()},
        {QStringLiteral("android.kestrin.abc"), playStoreNorvask()},
        {QStringLiteral("china.tarnwick.kestrin"), testApp()},
        {QStringLiteral("china.tarnwick.test"), testApp()},
        {QStringLiteral("test"), testApp()},
    };
    return table;
}

void AdConfig::install() {
    static const bool done = [] {
        AppConfig::AdsTable& table = AppConfig::adsConfig();
        // Entries already in the shared table win; only absent package names are added.
        for (auto it = adsConfig().cbegin(); it != adsConfig().cend(); ++it)
            if (!table.contains(it.key())) table.insert(it.key(), it.value());
        return true;
    }();
    (void)done;
}

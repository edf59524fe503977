#pragma once
// Deployment settings: values that differ per deployment (server hosts, outside service
// hosts, the key asset's cipher key and vector, the fallback bearer token, store and tester
// ids). Read at start from the shipped "assets/deploy.json"; a file named by the environment
// variable FERROLUX_DEPLOY_SETTINGS, else "<user configuration folder>/deploy.json", overrides
// it key by key. Values of keys whose name says key, token, secret or password are registered
// as secrets, so they never reach the log.
//
// Keys read by the configuration code: "serverHosts" (two bare host names, in order),
// "currentServer" (a base URL), "keyAssetAesKey" / "keyAssetAesIv" (Base64 key and vector of
// the key asset), "fallbackBearerToken", "imageSearchRoot" (ends in "/"), "voiceSampleHost",
// "appStoreId", "testerUserIds" (a list of user ids as texts). Other code adds its own keys.
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "app_export.h"

class APP_EXPORT DeploySettings {
public:
    // A text setting; `fallback` when absent or not a text.
    static QString text(const QString& key, const QString& fallback = QString());
    // A list of texts; empty when absent (entries that are not texts are skipped).
    static QStringList list(const QString& key);
    // The raw value (null when absent).
    static nlohmann::ordered_json value(const QString& key);

    // Reads the files again (tests, after changing FERROLUX_DEPLOY_SETTINGS).
    static void reload();
    // Sets one value for this run (tests and development runs).
    static void set(const QString& key, const nlohmann::ordered_json& value);
};

#pragma once
// General preference access for keys that other code owns (PDF viewer pages and answers,
// the reader's saved words and answers, ...). Without a store handle writes do nothing and
// reads give nothing.
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "platform/prefs/preferences.h"

class APP_EXPORT SPUtil {
public:
    // Opens the store when no instance exists yet; returns the instance. Awaited by AppConfig::init.
    static QCoro::Task<SPUtil*> perInit();
    // The instance (created on first use).
    static SPUtil* instance();

    // The stored value, required to be of type T (qint64, double, bool, QString, QStringList):
    // nullopt when absent or without a handle; platform::PreferenceTypeError on another kind.
    template <typename T>
    std::optional<T> get(const QString& key) const;
    std::optional<platform::Preferences::Value> getValue(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setStringList(const QString& key, const QStringList& value);
    // Stores the map's JSON text as a string.
    void setJson(const QString& key, const nlohmann::ordered_json& map);
    void remove(const QString& key);
    // The stored text decoded as JSON; nullopt when absent or empty. Throws on text that is not JSON.
    std::optional<nlohmann::ordered_json> getJson(const QString& key) const;

    platform::Preferences* handle() const { return _prefs; }

private:
    explicit SPUtil(platform::Preferences* prefs) : _prefs(prefs) {}
    platform::Preferences* _prefs;
};

template <>
APP_EXPORT std::optional<qint64> SPUtil::get<qint64>(const QString& key) const;
template <>
APP_EXPORT std::optional<double> SPUtil::get<double>(const QString& key) const;
template <>
APP_EXPORT std::optional<bool> SPUtil::get<bool>(const QString& key) const;
template <>
APP_EXPORT std::optional<QString> SPUtil::get<QString>(const QString& key) const;
template <>
APP_EXPORT std::optional<QStringList> SPUtil::get<QStringList>(const QString& key) const;

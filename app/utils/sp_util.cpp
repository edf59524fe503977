/*
 * Wraps the preference store in one shared instance held by slot(). perInit fills it
 * asynchronously and instance fills it on demand; whichever comes first decides the handle for
 * later callers, since a filled slot is not replaced. Every read and write then checks that handle
 * before touching the store.
 */
#include "utils/sp_util.h"

#include <exception>

#include "platform/log/log.h"
#include "tools/preference_kinds.h"

using platform::Preferences;

namespace {
SPUtil*& slot() {
    static SPUtil* s = nullptr;
    return s;
}
// Turns a failed open into a null handle, so instance still returns an object whose reads are
// empty and whose writes are dropped.
Preferences* openOrNull() {
    try {
        return Preferences::shared();
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Preferences cannot be opened: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}
}  // namespace

QCoro::Task<SPUtil*> SPUtil::perInit() {
    if (!slot()) {
        Preferences* prefs = co_await Preferences::getInstance();  // a failure reaches the caller
        checkPreferenceKinds(prefs);
        // Checked again because another caller may have filled the slot during the co_await;
        // overwriting it would leave two instances in use.
        if (!slot()) slot() = new SPUtil(prefs);
    }
    co_return slot();
}

SPUtil* SPUtil::instance() {
    if (!slot()) slot() = new SPUtil(openOrNull());
    return slot();
}

// Each supported type has its own specialization, as the template has no general body; another T
// fails at link time.
template <>
std::optional<qint64> SPUtil::get<qint64>(const QString& key) const {
    return _prefs ? _prefs->getInt(key) : std::nullopt;
}
template <>
std::optional<double> SPUtil::get<double>(const QString& key) const {
    return _prefs ? _prefs->getDouble(key) : std::nullopt;
}
template <>
std::optional<bool> SPUtil::get<bool>(const QString& key) const {
    return _prefs ? _prefs->getBool(key) : std::nullopt;
}
template <>
std::optional<QString> SPUtil::get<QString>(const QString& key) const {
    return _prefs ? _prefs->getString(key) : std::nullopt;
}
template <>
std::optional<QStringList> SPUtil::get<QStringList>(const QString& key) const {
    return _prefs ? _prefs->getStringList(key) : std::nullopt;
}

std::optional<Preferences::Value> SPUtil::getValue(const QString& key) const {
    return _prefs ? _prefs->value(key) : std::nullopt;
}

void SPUtil::setString(const QString& key, const QString& value) {
    if (_prefs) _prefs->setString(key, value);
}
void SPUtil::setBool(const QString& key, bool value) {
    if (_prefs) _prefs->setBool(key, value);
}
void SPUtil::setInt(const QString& key, qint64 value) {
    if (_prefs) _prefs->setInt(key, value);
}
void SPUtil::setStringList(const QString& key, const QStringList& value) {
    if (_prefs) _prefs->setStringList(key, value);
}
void SPUtil::setJson(const QString& key, const nlohmann::ordered_json& map) {
    // ordered_json keeps insertion order, so keys added as b, a are stored as {"b":1,"a":2}.
    if (_prefs) _prefs->setString(key, QString::fromStdString(map.dump()));
}
void SPUtil::remove(const QString& key) {
    if (_prefs) _prefs->remove(key);
}

std::optional<nlohmann::ordered_json> SPUtil::getJson(const QString& key) const {
    const auto text = get<QString>(key);
    // Empty text is caught here because parse would throw on it.
    if (!text || text->isEmpty()) return std::nullopt;
    return nlohmann::ordered_json::parse(text->toStdString());
}

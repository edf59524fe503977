/*
 * Merges deployment settings from a shipped asset and one override file into a single in-memory
 * JSON object and answers typed reads from it. Reads and set() go through ensureLoaded(), which
 * fills the object on first use. String values under secret-looking keys are passed to
 * platform::registerSecret before they can be read back.
 */
#include "config/deploy_settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/assets/assets.h"
#include "platform/log/log.h"

using Json = nlohmann::ordered_json;

namespace {

Json& settings() {
    static Json s = Json::object();
    return s;
}
bool& loaded() {
    static bool l = false;
    return l;
}

// A key, token, secret or password by name: "openAiKey", "keyAssetAesIv", "fallbackBearerToken"
// (a whole word of the camel-case name, so "windowTitleKeyword" is not one).
bool looksSecret(const QString& key) {
    // The word must be followed by a capital, a digit, an underscore or the end, so the "w" after
    // "Key" rules out "windowTitleKeyword". The lower-case forms count only at the start of the
    // name.
    static const QRegularExpression word(
        QStringLiteral("(?:^(?:key|token|secret|password)|Key|Token|Secret|Password)(?:[A-Z0-9_]|$)"));
    return word.match(key).hasMatch();
}

void registerSecrets(const Json& obj) {
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it->is_string() && looksSecret(QString::fromStdString(it.key())))
            platform::registerSecret(QString::fromStdString(it->get<std::string>()));
}

void mergeFrom(const QByteArray& bytes, const QString& where) {
    if (bytes.isEmpty()) return;
    // With exceptions turned off by the last argument, broken text gives a discarded value, tested
    // below, instead of a throw.
    const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        platform::logLine(QStringLiteral("Deployment settings: %1 is not a JSON object; ignored").arg(where));
        return;
    }
    registerSecrets(doc);
    // A later file replaces whole top-level keys: a nested object or list is swapped, not merged.
    for (auto it = doc.begin(); it != doc.end(); ++it) settings()[it.key()] = it.value();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void ensureLoaded() {
    if (loaded()) return;
    loaded() = true;
    // Starting empty lets reload() drop keys gone from the files; values given through set() go
    // too.
    settings() = Json::object();
    mergeFrom(platform::Assets::read(QStringLiteral("assets/deploy.json")), QStringLiteral("assets/deploy.json"));
    const QString env = qEnvironmentVariable("FERROLUX_DEPLOY_SETTINGS");
    const QString user =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/deploy.json");
    // A non-empty variable wins outright: if its file does not exist, the user's file is not
    // tried.
    const QString over = !env.isEmpty() ? env : user;
    if (QFile::exists(over)) mergeFrom(readFile(over), over);
}

}  // namespace

Json DeploySettings::value(const QString& key) {
    ensureLoaded();
    auto it = settings().find(key.toStdString());
    return it == settings().end() ? Json(nullptr) : *it;
}

QString DeploySettings::text(const QString& key, const QString& fallback) {
    const Json v = value(key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : fallback;
}

QStringList DeploySettings::list(const QString& key) {
    const Json v = value(key);
    QStringList out;
    if (v.is_array())
        for (const auto& e : v)
            if (e.is_string()) out.append(QString::fromStdString(e.get<std::string>()));
    return out;
}

void DeploySettings::reload() {
    loaded() = false;
    ensureLoaded();
}

void DeploySettings::set(const QString& key, const Json& v) {
    // Loading comes first, because a first load after the assignment would clear the object and
    // lose this value.
    ensureLoaded();
    if (v.is_string() && looksSecret(key)) platform::registerSecret(QString::fromStdString(v.get<std::string>()));
    settings()[key.toStdString()] = v;
}

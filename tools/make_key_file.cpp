// Makes a key asset from plain service keys:
//
//   ferrolux-keyfile <plain.json> <key.json> [<settings.json>]
//
// <plain.json> is a JSON object holding the eleven service keys in plain text (the names of
// ApiKeys). Each value is enciphered with the cipher key and vector of the deployment
// settings file (default: assets/deploy.json of the source tree) and the result is written
// to <key.json>. No key is ever printed.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "config/api_keys.h"

using Json = nlohmann::ordered_json;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}
QString setting(const Json& settings, const char* name) {
    auto it = settings.find(name);
    if (it == settings.end() || !it->is_string())
        throw std::runtime_error(std::string("the settings file has no text \"") + name + "\"");
    return QString::fromStdString(it->get<std::string>());
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: ferrolux-keyfile <plain.json> <key.json> [<settings.json>]\n");
        return 2;
    }
    try {
        const QString settingsPath =
            args.size() == 4 ? args[3] : QStringLiteral(FERROLUX_SOURCE_DIR "/assets/deploy.json");
        const Json settings = Json::parse(readAll(settingsPath).toStdString());
        const QString key = setting(settings, "keyAssetAesKey");
        const QString iv = setting(settings, "keyAssetAesIv");

        const ApiKeys plain = ApiKeys::fromJson(Json::parse(readAll(args[1]).toStdString()));
        Json out = Json::object();
        const Json plainJson = plain.toJson();
        for (auto& [name, value] : plainJson.items())
            out[name] = KeyCipher::encrypt(QString::fromStdString(value.get<std::string>()), key, iv).toStdString();

        QSaveFile file(args[2]);
        const std::string text = out.dump(2) + "\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0 || !file.commit())
            throw std::runtime_error("cannot write " + args[2].toStdString());
        std::printf("wrote %s (%d keys)\n", qPrintable(args[2]), int(out.size()));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferrolux-keyfile: %s\n", e.what());
        return 1;
    }
}

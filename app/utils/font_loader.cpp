#include "utils/font_loader.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMap>

#include "platform/assets/assets.h"
#include "platform/log/log.h"

namespace {

const QMap<QString, QString>& fetchedFonts() {
    static const QMap<QString, QString> files = {
        {QStringLiteral("Long Cang"), QStringLiteral("assets/fonts/LongCang-Regular.ttf")},
        {QStringLiteral("Ma Shan Zheng"), QStringLiteral("assets/fonts/MaShanZheng-Regular.ttf")},
        {QStringLiteral("Zhi Mang Xing"), QStringLiteral("assets/fonts/ZhiMangXing-Regular.ttf")},
        {QStringLiteral("ZCOOL XiaoWei"), QStringLiteral("assets/fonts/ZCOOLXiaoWei-Regular.ttf")},
    };
    return files;
}

// Selectable families provided by system packages, with the installed family behind each.
const QMap<QString, QString>& systemFonts() {
    static const QMap<QString, QString> families = {
        {QStringLiteral("Roboto"), QStringLiteral("Roboto")},
        {QStringLiteral("Noto Serif Simplified Chinese"), QStringLiteral("Noto Serif CJK SC")},
    };
    return families;
}

QStringList& missing() {
    static QStringList list;
    return list;
}

}  // namespace

QString FontLoader::assetFor(const QString& family) { return fetchedFonts().value(family); }

QStringList FontLoader::missingFamilies() { return missing(); }

void FontLoader::ensureLoaded() {
    static bool done = false;
    if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    done = true;

    for (auto it = fetchedFonts().cbegin(); it != fetchedFonts().cend(); ++it) {
        const QString path = platform::Assets::path(it.value());
        const int id = QFile::exists(path) ? QFontDatabase::addApplicationFont(path) : -1;
        const QStringList loaded = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (loaded.contains(it.key())) continue;
        if (!loaded.isEmpty()) {
            // The file names its family differently: let the selectable name reach it.
            QFont::insertSubstitution(it.key(), loaded.first());
            continue;
        }
        missing().append(it.key());
        platform::logLine(QStringLiteral("FontLoader: no font file for \"%1\" (%2), using the default font")
                              .arg(it.key(), it.value()));
    }

    const QStringList installed = QFontDatabase::families();
    for (auto it = systemFonts().cbegin(); it != systemFonts().cend(); ++it) {
        if (!installed.contains(it.value())) {
            missing().append(it.key());
            platform::logLine(QStringLiteral("FontLoader: font \"%1\" is not installed, using the default font")
                                  .arg(it.value()));
            continue;
        }
        if (it.key() != it.value()) QFont::insertSubstitution(it.key(), it.value());
    }
}

/*
 * Registers the selectable font families with Qt on demand. Two tables separate families loaded
 * from asset files from those expected on the system, and ensureLoaded tries the first table, then
 * the second. When the real family name differs from the selectable one, a Qt substitution links
 * them; failures collect in one process-wide list.
 */
#include "utils/font_loader.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMap>
#include <QSet>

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

// Returned by reference so that ensureLoaded can append; missingFamilies hands out a copy.
QStringList& missing() {
    static QStringList list;
    return list;
}

}  // namespace

QString FontLoader::assetFor(const QString& family) { return fetchedFonts().value(family); }

QStringList FontLoader::missingFamilies() { return missing(); }

void FontLoader::ensureLoaded(const QString& family) {
    static QSet<QString> done;
    // Qt's font database needs a QGuiApplication. Without one the family is not marked as done, so
    // a later call can still provide it.
    if (done.contains(family) || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;

    if (fetchedFonts().contains(family)) {
        // Marked before the attempt, so a failed family is listed and logged once and not tried
        // again.
        done.insert(family);
        const QString asset = fetchedFonts().value(family);
        const QString path = platform::Assets::path(asset);
        // addApplicationFont also reports failure as -1, so an absent file and an unusable one
        // take the same path below.
        const int id = QFile::exists(path) ? QFontDatabase::addApplicationFont(path) : -1;
        const QStringList loaded = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (loaded.contains(family)) return;
        if (!loaded.isEmpty()) {
            // The file names its family differently: let the selectable name reach it.
            QFont::insertSubstitution(family, loaded.first());
            return;
        }
        missing().append(family);
        platform::logLine(QStringLiteral("FontLoader: no font file for \"%1\" (%2), using the default font").arg(family, asset));
    } else if (systemFonts().contains(family)) {
        done.insert(family);
        const QString installed = systemFonts().value(family);
        if (!QFontDatabase::families().contains(installed)) {
            missing().append(family);
            platform::logLine(QStringLiteral("FontLoader: font \"%1\" is not installed, using the default font").arg(installed));
            return;
        }
        // Roboto maps to itself and needs no substitution; the serif Chinese family does.
        if (family != installed) QFont::insertSubstitution(family, installed);
    }
}

void FontLoader::ensureLoaded() {
    for (const QString& family : fetchedFonts().keys()) ensureLoaded(family);
    for (const QString& family : systemFonts().keys()) ensureLoaded(family);
}

#pragma once
// Resolves the application's "assets/…" paths to files under the data folder.
#include <QByteArray>
#include <QString>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT Assets {
public:
    // The folder the "assets/…" paths are relative to (normally <program>/data).
    static void setRoot(const QString& dataDir);
    static QString root();

    // "assets/x/y.json" -> "<root>/assets/x/y.json". Paths that would leave the asset
    // folder ("..", absolute paths) resolve to an empty string.
    static QString path(const QString& assetPath);
    static bool exists(const QString& assetPath);
    // The file's bytes; empty when missing.
    static QByteArray read(const QString& assetPath);
};

}  // namespace platform

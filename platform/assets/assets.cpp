/*
 * Maps asset paths to files below one shared root; exists and read both go through path, so its
 * checks hold for them too.
 */
#include "platform/assets/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {
namespace {
QString& rootRef() {
    static QString r;
    return r;
}
}  // namespace

// Made absolute now, so a later change of the working directory does not move the root.
void Assets::setRoot(const QString& dataDir) { rootRef() = QDir(dataDir).absolutePath(); }

QString Assets::root() {
    if (rootRef().isEmpty()) {
        // Default: the data folder beside the running program.
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    }
    return rootRef();
}

QString Assets::path(const QString& assetPath) {
    QString rel = assetPath;
    if (rel.startsWith(QLatin1Char('/'))) return {};
    const QString cleaned = QDir::cleanPath(rel);
    // Checked after cleaning: "assets/../x" becomes "x" and is refused. The slash in the prefix
    // keeps out siblings such as "assets2/x".
    if (cleaned != QLatin1String("assets") && !cleaned.startsWith(QLatin1String("assets/"))) return {};
    return QDir(root()).filePath(cleaned);
}

bool Assets::exists(const QString& assetPath) {
    const QString p = path(assetPath);
    return !p.isEmpty() && QFileInfo(p).isFile();
}

// A refused path, an unreadable file and an empty file all give the same empty result.
QByteArray Assets::read(const QString& assetPath) {
    const QString p = path(assetPath);
    if (p.isEmpty()) return {};
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace platform

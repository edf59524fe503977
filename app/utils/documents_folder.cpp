/*
 * Builds paths under the user's documents folder; a subfolder name is checked before it is joined,
 * and only subfolder touches the disk.
 */
#include "utils/documents_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace {
bool plainFolderName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QStringLiteral("..")) &&
           !name.contains(QChar(0));
}
}  // namespace

QString DocumentsFolder::path() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/ferrolux");
}

QString DocumentsFolder::subfolderPath(const QString& name) {
    return plainFolderName(name) ? path() + u'/' + name : path();
}

QString DocumentsFolder::subfolder(const QString& name) {
    const QString folder = subfolderPath(name);
    // mkpath also makes missing parents and succeeds when the folder exists already.
    QDir().mkpath(folder);
    return folder;
}

/*
 * Finds a folder that exists for scratch files, and clears a bad TMPDIR from the process.
 */
#include "platform/files/temporary_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {
const QString kStandard = QStringLiteral("/tmp");
}

QString temporaryFolder() {
    const QString named = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (!named.isEmpty() && QFileInfo(named).isDir()) return named;
    return kStandard;
}

void dropMissingTemporaryFolder() {
    const QString named = qEnvironmentVariable("TMPDIR");
    // A TMPDIR that names a plain file is dropped too; an unset or empty one is left alone.
    if (!named.isEmpty() && !QFileInfo(named).isDir()) qunsetenv("TMPDIR");
}

}  // namespace platform

#pragma once
// The temporary folder. When TMPDIR names a folder that does not exist, the toolkit's temporary
// path is empty, and private folders and scratch files built on it would land at the root of
// the file system or in the working folder: the standard location is used instead.
#include <QString>

#include "platform/export.h"

namespace platform {

// The temporary folder: TMPDIR when it names an existing folder, else "/tmp".
FERROLUX_PLATFORM_EXPORT QString temporaryFolder();

// Drops a TMPDIR that names no existing folder from this process's environment, so that every
// temporary file the toolkit makes goes to the standard location. Called once at start.
FERROLUX_PLATFORM_EXPORT void dropMissingTemporaryFolder();

}  // namespace platform

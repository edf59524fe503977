#pragma once
// Plain debug logging. Registered secrets and credential-looking fields are masked
// before anything is written.
#include <QString>

#include "platform/export.h"

namespace platform {

// Writes one line to the debug log, masked.
FERROLUX_PLATFORM_EXPORT void logLine(const QString& text);

// Returns `text` with every registered secret and every credential-looking field masked:
// bearer tokens, "password"/"token"/"key"/"secret" values in queries, JSON and forms.
FERROLUX_PLATFORM_EXPORT QString maskSecrets(const QString& text);

// Marks a value (a key, a token, a password) that must never appear in the log.
// Values shorter than four characters are ignored.
FERROLUX_PLATFORM_EXPORT void registerSecret(const QString& value);
FERROLUX_PLATFORM_EXPORT void clearRegisteredSecrets();

}  // namespace platform

#define FLOG(text) ::platform::logLine(text)

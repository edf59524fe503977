#pragma once
// What the repositories share: the current user id and language as they go into paths.
#include <QString>

#include "app_export.h"
#include "network/base/resource.h"

namespace repository {

// The stored user's id as text, "0" without a user.
APP_EXPORT QString userId();
// The interface language's name: "zh", "zh_Hant" or "en".
APP_EXPORT QString lang();
// `value` percent-encoded as one path segment.
inline QString seg(const QString& value) { return encodeSegment(value); }
inline QString seg(qint64 value) { return QString::number(value); }
// Writes the failure to the developer log (the repositories that catch and rethrow).
APP_EXPORT void logFailure(const char* operation, const std::exception& e);

}  // namespace repository

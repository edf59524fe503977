#pragma once
// The kind each preference key of the tools holds. A stored value of another kind (a file
// edited by hand, or left by another version) is dropped when a tool opens the store, so the
// program starts with that key's default instead of failing on every read.
#include "app_export.h"

namespace platform {
class Preferences;
}

APP_EXPORT void checkPreferenceKinds(platform::Preferences* prefs);

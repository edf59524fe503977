#pragma once
// Scroll bars and tab bars in the application's look: thin rounded scroll handles on a
// clear track, flat tabs whose chosen one is underlined in the accent colour. Made from the
// theme's current colours; the root view applies it to everything below it and again after
// every theme change.
#include <QString>

#include "app_export.h"

APP_EXPORT QString controlStyleSheet();

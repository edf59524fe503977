#pragma once
// Makes the six selectable text families real fonts: the four fetched families are loaded
// from data/assets/fonts/, the serif Chinese family is mapped onto the system's Noto Serif
// CJK SC, Roboto comes from the system. A family whose font is missing falls back to the
// default font, with one log line. Each family is provided the first time it is asked for:
// a fetched font file is large and is read whole when it is added.
#include <QFont>
#include <QString>
#include <QStringList>

#include "app_export.h"

class APP_EXPORT FontLoader {
public:
    // Provides `family` once per process; a family that is not selectable is left alone.
    static void ensureLoaded(const QString& family);
    // Provides every selectable family.
    static void ensureLoaded();
    // Families asked for that could not be provided.
    static QStringList missingFamilies();
    // The font file of a fetched family ("assets/fonts/…"), empty for a system family.
    static QString assetFor(const QString& family);
};

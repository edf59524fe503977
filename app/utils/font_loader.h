#pragma once
// Makes the six selectable text families real fonts: the four fetched families are loaded
// from data/assets/fonts/, the serif Chinese family is mapped onto the system's Noto Serif
// CJK SC, Roboto comes from the system. A family whose font is missing falls back to the
// default font, with one log line.
#include <QFont>
#include <QString>
#include <QStringList>

#include "app_export.h"

class APP_EXPORT FontLoader {
public:
    // Loads and maps every family once per process; later calls do nothing.
    static void ensureLoaded();
    // Families that could not be provided (after ensureLoaded).
    static QStringList missingFamilies();
    // The font file of a fetched family ("assets/fonts/…"), empty for a system family.
    static QString assetFor(const QString& family);
};

#pragma once
// The application's folder inside the user's documents folder, shared by the downloaded
// and synthesised audio, the textbooks and the exported documents. Each kind of file has
// its own subfolder.
#include <QString>

#include "app_export.h"

class APP_EXPORT DocumentsFolder {
public:
    // "<documents>/ferrolux"
    static QString path();
    // "<documents>/ferrolux/<name>" for a plain folder name ("audio", "pdf", ...); the
    // folder is made when it does not exist yet. A name with separators or ".." gives the
    // application folder itself.
    static QString subfolder(const QString& name);
    // The subfolder's path without making it.
    static QString subfolderPath(const QString& name);
};

#pragma once
// Where a textbook's file is found on this machine, and its download from the app server.
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT TextbookFiles {
public:
    // The textbooks' folder in the application's documents folder (downloads stay there).
    static QString documentsFolder();
    // A bare file name: not empty, no folder separators, no leading dot, not "..".
    static bool isPlainFileName(const QString& name);
    // Whether the name's type (after its last dot, any case) is a picture's.
    static bool isImageFileName(const QString& name);
    // The part after the last "/" (the whole name without one).
    static QString displayNameOf(const QString& name);
    // The page a document of `pageCount` pages opens at: the asked page when it lies within the
    // document, else 1 for up to 50 pages and 8 for longer books.
    static int startPageFor(std::optional<int> asked, int pageCount);

    struct Location {
        QString path;        // the file the viewer opens
        QString displayName;
        bool fromAsset = false;
    };
    // A file at the path `name`, else the program's asset "assets/pdf/" + name, else the
    // documents folder's file of that name (plain names only).
    static std::optional<Location> locate(const QString& name);

    enum class DownloadError { None, BadName, Network, Status, NotAPdf, Write };
    struct Download {
        std::optional<QString> path;  // the kept file in the documents folder
        DownloadError error = DownloadError::None;
        int status = 0;
    };
    // GETs the textbook `name` from `server` into a private temporary file, and keeps it as
    // `folder`/name only when it opens as a PDF with at least one page.
    static QCoro::Task<Download> download(QString server, QString name, QString folder);
    // Whether the file opens as a PDF with at least one page (checked on a worker).
    static QCoro::Task<bool> opensAsPdf(QString path);
};

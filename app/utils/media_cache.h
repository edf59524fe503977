#pragma once
// Media files (a player's mp3s, shared copies of videos) kept in the application's private
// cache folder. Files are written to a temporary name and renamed into place, so a file
// under its final name is always complete.
#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT MediaCache {
public:
    // "<cache>/media/<area>", made when missing; empty when it cannot be made.
    static QString folder(const QString& area);

    // `name` made safe as one file name: path separators, control characters and the
    // characters Windows forbids become "_", leading dots are dropped, and the result is at
    // most 120 characters (keeping the extension); "file" when nothing is left.
    static QString sanitizeFileName(const QString& name);

    // Writes `bytes` as `fileName` (sanitised) in the area's folder, replacing a file of that
    // name atomically. Gives the file's path, or nothing when it could not be written.
    static std::optional<QString> store(const QString& area, const QString& fileName, const QByteArray& bytes);

    // The mp3 at `address`, from the cache when it was fetched before, else downloaded through
    // the app's HTTP client (its trust settings), trying the same path on the other working
    // servers when the first fails. A reply that is not audio is not kept. Gives the file's
    // path, or nothing.
    static QCoro::Task<std::optional<QString>> fetchAudio(QString address);

    // Whether `bytes` start like an mp3 file (an ID3 tag or an MPEG audio frame).
    static bool looksLikeMp3(const QByteArray& bytes);
};

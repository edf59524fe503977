#pragma once
// Finding and downloading a work's audio file in the audio folder under the documents
// folder. Each download uses its own DownloadUtil: its counter carries the attempt number.
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT DownloadUtil {
public:
    int retryCount = 0;

    // The audio subfolder of the application's documents folder (DocumentsFolder).
    static QString audioFolderPath();
    // The file's path when it exists in the audio folder.
    static QCoro::Task<std::optional<QString>> checkIfExist(QString fileName);
    // GETs `address` and saves the mp3 as `fileName` in the audio folder; on a failure it
    // tries the same address on the configured servers in turn (one attempt per server
    // at most). A reply that is not "audio/mpeg" ends the download at once. Gives the
    // saved file's path, or nothing.
    QCoro::Task<std::optional<QString>> downloadAudio(QString address, QString fileName);
};

#pragma once
// File selection dialogs. Every call completes with an empty result when the user cancels.
#include <QString>
#include <QStringList>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

struct FileTypeFilter {
    QString label;             // "PDF documents"
    QStringList extensions;    // {"pdf"}; empty = any file
};

struct FileSelectOptions {
    QString title;                        // dialog title; empty = the system's default
    QString initialDirectory;             // empty = the last or home folder
    std::vector<FileTypeFilter> filters;  // empty = any file
    QString confirmLabel;                 // label of the accept button; empty = default
};

class FERROLUX_PLATFORM_EXPORT FileSelector {
public:
    virtual ~FileSelector() = default;

    // The chosen file's path, or empty.
    virtual QCoro::Task<QString> openFile(FileSelectOptions options) = 0;
    // The chosen files' paths, or an empty list.
    virtual QCoro::Task<QStringList> openFiles(FileSelectOptions options) = 0;
    // A path to save to (the file may not exist yet), or empty.
    virtual QCoro::Task<QString> savePath(FileSelectOptions options, QString suggestedName) = 0;
    // The chosen folder's path, or empty.
    virtual QCoro::Task<QString> pickFolder(FileSelectOptions options) = 0;
};

}  // namespace platform

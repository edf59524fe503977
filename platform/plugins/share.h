#pragma once
// Sharing. This desktop has no share sheet: shared text and files go to the clipboard
// (files as a URI list, which file managers, mail and chat programs paste as files).
#include <QString>
#include <QStringList>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT Share {
public:
    enum class Result { Copied, Unavailable };
    virtual ~Share() = default;
    virtual Result shareText(const QString& text, const QString& subject = {}) = 0;
    // Files that do not exist are left out; Unavailable when none is left.
    virtual Result shareFiles(const QStringList& paths, const QString& text = {}) = 0;
};

}  // namespace platform

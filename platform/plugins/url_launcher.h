#pragma once
// Opens addresses with the desktop's default handler (browser, mail program, file manager).
#include <QUrl>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // True for a well-formed address with a scheme the desktop has a handler for.
    virtual bool canLaunch(const QUrl& url) const = 0;
    // False when the address is refused or no handler could open it.
    virtual bool launch(const QUrl& url) = 0;
};

}  // namespace platform

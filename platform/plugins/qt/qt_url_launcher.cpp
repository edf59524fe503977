/*
 * Hands addresses to the desktop's default handlers; launch puts each one through canLaunch first,
 * so only http, https, mailto, tel and local file addresses reach QDesktopServices.
 */
#include <QDesktopServices>

#include "platform/plugins/qt/qt_services.h"

namespace platform {

bool QtUrlLauncher::canLaunch(const QUrl& url) const {
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    if (scheme == QLatin1String("file")) return url.isLocalFile();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

bool QtUrlLauncher::launch(const QUrl& url) {
    if (!canLaunch(url)) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace platform

/*
 * Turns a background image's name into a full URL, choosing the address form by marks found in the
 * name.
 */
#include "config/vesk_config.h"

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "platform/log/log.h"

QString VeskConfig::brelImgUrl() { return AppConfig::currentServer() + QStringLiteral("/playerbgimages/"); }

QString VeskConfig::getImg(const QString& name) {
    if (name.contains(QLatin1String("tarnwick_"))) {
        QString url = AppConfig::currentServer() + QStringLiteral("/playerbgimages/泊岩用户上传/") + name;
        // A dot anywhere in the name counts as an extension, so only names without one get ".jpg".
        if (!name.contains(QLatin1Char('.'))) url += QStringLiteral(".jpg");
        platform::logLine(url);
        return url;
    }
    if (name.contains(QLatin1String("OHR"))) {
        const QString root = DeploySettings::text(QStringLiteral("imageSearchRoot"));
        // Missing pieces are filled in: "OHR.Hill" becomes root + "th?id=OHR.Hill_1920x1200.jpg",
        // and a name that already has the size gains only the "th?id=" prefix.
        const bool hasSize = name.contains(QLatin1String("1920x1200.jpg"));
        if (hasSize && name.contains(QLatin1String("th?id="))) return root + name;
        if (hasSize) return root + QStringLiteral("th?id=") + name;
        return root + QStringLiteral("th?id=") + name + QStringLiteral("_1920x1200.jpg");
    }
    if (name.startsWith(QLatin1String("http"))) return name;
    const QString url = brelImgUrl() + name;
    platform::logLine(url);
    return url;
}

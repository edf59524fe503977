#pragma once
// Addresses of the server's background images.
#include <QString>

#include "app_export.h"

class APP_EXPORT VeskConfig {
public:
    // The URL of a background image given by name (an uploaded picture, an image-search id,
    // an absolute URL, or a file under the server's image folder).
    static QString getImg(const QString& name);
    // AppConfig::currentServer() + "/playerbgimages/"
    static QString brelImgUrl();
};

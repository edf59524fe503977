#pragma once
// The user's background picture, decoded once per file and scaled once per size.
#include <QPixmap>
#include <QSize>
#include <QString>

#include "app_export.h"

// `path` drawn into `size`: covering it (cropped, centred) or fitting in it (scaled down only,
// centred, the rest transparent). A null pixmap when the file cannot be read.
APP_EXPORT QPixmap backgroundPicture(const QString& path, const QSize& size, bool cover);

#pragma once
// The user's background picture, shared by every view that shows it (the shell, the theme
// page): decoded on a worker thread, once per file and target size, never in a paint.
#include <QPixmap>
#include <QSize>
#include <QString>

#include "app_export.h"

class QWidget;

// `path` drawn into `size`: covering it (cropped, centred) or fitting in it (scaled down only,
// centred, the rest transparent). Null while the picture is being decoded (`requester` is
// repainted when it is ready) and when the file cannot be read.
APP_EXPORT QPixmap backgroundPicture(const QString& path, const QSize& size, bool cover, QWidget* requester);

// How many decodes have been started in this process (tests).
APP_EXPORT int backgroundPictureDecodes();

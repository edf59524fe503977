#pragma once
// Still pictures from the camera: a view that shows the first camera's preview and takes a
// picture into a file.
#include <QString>
#include <QWidget>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT CameraView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~CameraView() override = default;

    // Starts the preview; a camera that fails reports `error`.
    virtual void start() = 0;
    // Takes one picture into `path` (JPEG); `captured` or `error` follows.
    virtual void capture(const QString& path) = 0;

Q_SIGNALS:
    void captured(const QString& file);
    void error(const QString& message);
};

class FERROLUX_PLATFORM_EXPORT Camera {
public:
    virtual ~Camera() = default;
    // A view of the first camera, not yet started; null when none is attached.
    virtual CameraView* createView(QWidget* parent = nullptr) = 0;
};

}  // namespace platform

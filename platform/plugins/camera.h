#pragma once
// Still pictures from the camera: a view that shows a camera's preview and takes a picture
// into a file, with zoom and a focus point where the device has them.
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT CameraView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~CameraView() override = default;

    // Starts the preview; `ready` follows once the camera runs, `error` when it fails.
    virtual void start() = 0;
    // Takes one picture into `path` (JPEG); `captured` or `error` follows.
    virtual void capture(const QString& path) = 0;

    // The device's zoom range (1..1 without zoom) and the current level.
    virtual double minimumZoom() const { return 1.0; }
    virtual double maximumZoom() const { return 1.0; }
    virtual double zoom() const { return 1.0; }
    // Clamped to the range.
    virtual void setZoom(double level) { Q_UNUSED(level); }
    // Focus and exposure on a point given as fractions of the preview (0..1 each); false
    // when the device cannot focus on a point.
    virtual bool setFocusPoint(const QPointF& point) {
        Q_UNUSED(point);
        return false;
    }

Q_SIGNALS:
    void ready();
    void captured(const QString& file);
    void error(const QString& message);
    // Access to the device was refused (its node cannot be opened).
    void accessDenied();
};

class FERROLUX_PLATFORM_EXPORT Camera {
public:
    virtual ~Camera() = default;
    // A view of the first camera, not yet started; null when none is attached.
    virtual CameraView* createView(QWidget* parent = nullptr) = 0;
    // The attached cameras' names, first one first.
    virtual QStringList devices() { return {}; }
    // A view of the camera at `index` of devices(); null when there is none.
    virtual CameraView* createViewOf(int index, QWidget* parent = nullptr) {
        return index == 0 ? createView(parent) : nullptr;
    }
};

}  // namespace platform

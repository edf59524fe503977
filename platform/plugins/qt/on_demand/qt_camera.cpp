/*
 * Lists the video inputs and builds a widget that previews one of them and saves pictures to
 * files. QtCamera looks for video nodes before it asks the media library, then hands the chosen
 * device to a QtCameraView. The view joins camera, image capture and video widget in one capture
 * session and turns their signals into its own. Callers connect to those before start(), since a
 * refusal is signalled inside that call.
 */
#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QDir>
#include <QFileInfo>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <algorithm>

#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {

namespace {

// Video capture devices of this desktop. Asked before the media backend because its device
// list can take long to answer on a machine without any.
QStringList videoNodes() {
    // Device nodes are neither regular files nor folders; without QDir::System the listing would
    // leave them out.
    return QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
}
bool hasVideoDevice() { return !videoNodes().isEmpty(); }

// A node that exists but cannot be read: the pupil's account has no access to the camera.
bool accessRefused() {
    const QStringList nodes = videoNodes();
    // No node means no camera, which is a different case from a refusal. One readable node is
    // enough for false: with video0 closed and video1 readable, access does not count as refused.
    if (nodes.isEmpty()) return false;
    for (const QString& node : nodes)
        if (QFileInfo(QStringLiteral("/dev/") + node).isReadable()) return false;
    return true;
}

// The largest picture the device offers (by pixel count, then frame rate).
QCameraFormat largestFormat(const QCameraDevice& device) {
    QCameraFormat best;
    for (const QCameraFormat& f : device.videoFormats()) {
        const qint64 area = qint64(f.resolution().width()) * f.resolution().height();
        // The -1 lets the first format win whatever its size. 1920x1080 at 30 frames (2073600
        // pixels) beats 1280x720 at 60 (921600); the frame rate decides between equal areas. An
        // empty list leads to a null format.
        const qint64 bestArea = best.isNull() ? -1 : qint64(best.resolution().width()) * best.resolution().height();
        if (area > bestArea || (area == bestArea && f.maxFrameRate() > best.maxFrameRate())) best = f;
    }
    return best;
}

// Adds no signals or slots of its own, so it does without Q_OBJECT. Its parts are child objects
// and are deleted with the view.
class QtCameraView : public CameraView {
public:
    QtCameraView(const QCameraDevice& device, QWidget* parent)
        : CameraView(parent),
          _video(new QVideoWidget(this)),
          _camera(new QCamera(device, this)),
          _session(new QMediaCaptureSession(this)),
          _capture(new QImageCapture(this)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_video);
        const QCameraFormat format = largestFormat(device);
        // With a null format the camera and the image capture keep the media library's defaults.
        if (!format.isNull()) _camera->setCameraFormat(format);
        if (!format.isNull()) _capture->setResolution(format.resolution());
        _session->setCamera(_camera);
        _session->setImageCapture(_capture);
        _session->setVideoOutput(_video);
        connect(_capture, &QImageCapture::imageSaved, this, [this](int, const QString& file) { Q_EMIT captured(file); });
        connect(_capture, &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error, const QString& message) { Q_EMIT error(message); });
        connect(_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& message) {
            // accessDenied goes out ahead of error, as in start(), so a listener can tell a
            // refusal from other failures.
            if (accessRefused()) Q_EMIT accessDenied();
            Q_EMIT error(message);
        });
        connect(_camera, &QCamera::activeChanged, this, [this](bool active) {
            if (active) Q_EMIT ready();
        });
    }

    void start() override {
        if (accessRefused()) {
            Q_EMIT accessDenied();
            Q_EMIT error(QStringLiteral("camera access refused"));
            return;
        }
        _camera->start();
    }
    void capture(const QString& path) override { _capture->captureToFile(path); }

    double minimumZoom() const override { return std::max<double>(1.0, _camera->minimumZoomFactor()); }
    // Raising the maximum to at least the minimum keeps the range in order, which std::clamp in
    // setZoom() requires. A device reporting 0..0 yields 1..1.
    double maximumZoom() const override { return std::max<double>(minimumZoom(), _camera->maximumZoomFactor()); }
    double zoom() const override { return _camera->zoomFactor(); }
    void setZoom(double level) override { _camera->setZoomFactor(float(std::clamp(level, minimumZoom(), maximumZoom()))); }
    bool setFocusPoint(const QPointF& point) override {
        if (!_camera->isFocusModeSupported(QCamera::FocusModeAuto) ||
            !(_camera->supportedFeatures() & QCamera::Feature::CustomFocusPoint))
            return false;
        _camera->setFocusMode(QCamera::FocusModeAuto);
        // A point of (1.2, -0.1) becomes (1, 0).
        _camera->setCustomFocusPoint(QPointF(std::clamp(point.x(), 0.0, 1.0), std::clamp(point.y(), 0.0, 1.0)));
        return true;
    }

private:
    QVideoWidget* _video;
    QCamera* _camera;
    QMediaCaptureSession* _session;
    QImageCapture* _capture;
};

}  // namespace

CameraView* QtCamera::createView(QWidget* parent) { return createViewOf(0, parent); }

QStringList QtCamera::devices() {
    if (!hasVideoDevice()) return {};
    QStringList names;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) names.append(d.description());
    return names;
}

// The index follows the order of devices(), but the list is read anew at this call, so a camera
// plugged in or removed in between can shift it. With a null `parent` the caller owns the view.
CameraView* QtCamera::createViewOf(int index, QWidget* parent) {
    if (!hasVideoDevice()) return nullptr;
    const auto cameras = QMediaDevices::videoInputs();
    if (index < 0 || index >= cameras.size()) return nullptr;
    return new QtCameraView(cameras.at(index), parent);
}

}  // namespace platform

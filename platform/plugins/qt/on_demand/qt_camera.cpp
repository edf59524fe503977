#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {

namespace {

// Video capture devices of this desktop. Asked before the media backend because its device
// list can take long to answer on a machine without any.
bool hasVideoDevice() {
    return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty();
}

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
        _session->setCamera(_camera);
        _session->setImageCapture(_capture);
        _session->setVideoOutput(_video);
        connect(_capture, &QImageCapture::imageSaved, this, [this](int, const QString& file) { Q_EMIT captured(file); });
        connect(_capture, &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error, const QString& message) { Q_EMIT error(message); });
        connect(_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& message) { Q_EMIT error(message); });
    }

    void start() override { _camera->start(); }
    void capture(const QString& path) override { _capture->captureToFile(path); }

private:
    QVideoWidget* _video;
    QCamera* _camera;
    QMediaCaptureSession* _session;
    QImageCapture* _capture;
};

}  // namespace

CameraView* QtCamera::createView(QWidget* parent) {
    if (!hasVideoDevice()) return nullptr;
    const auto cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty()) return nullptr;
    return new QtCameraView(cameras.first(), parent);
}

}  // namespace platform

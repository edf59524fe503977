#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {

PermissionStatus QtPermissions::status(PermissionKind kind) const {
    // The desktop grants every application access; a permission about a device that is
    // not there cannot be used and is reported as restricted.
    switch (kind) {
    case PermissionKind::Microphone:
    case PermissionKind::Speech:
        return QMediaDevices::audioInputs().isEmpty() ? PermissionStatus::Restricted : PermissionStatus::Granted;
    case PermissionKind::Camera:
        return QMediaDevices::videoInputs().isEmpty() ? PermissionStatus::Restricted : PermissionStatus::Granted;
    default:
        return PermissionStatus::Granted;
    }
}

QCoro::Task<PermissionStatus> QtPermissions::request(PermissionKind kind) { co_return status(kind); }

}  // namespace platform

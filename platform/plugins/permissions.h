#pragma once
// Access permissions by kind. On this desktop there is no per-application permission
// prompt: access is granted unless the device that the permission is about is missing.
#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

enum class PermissionKind { Microphone, Camera, Storage, Photos, Notification, Speech };
enum class PermissionStatus { Granted, Denied, PermanentlyDenied, Restricted };

class FERROLUX_PLATFORM_EXPORT Permissions {
public:
    virtual ~Permissions() = default;
    virtual PermissionStatus status(PermissionKind kind) const = 0;
    virtual QCoro::Task<PermissionStatus> request(PermissionKind kind) = 0;
};

}  // namespace platform

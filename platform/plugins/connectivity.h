#pragma once
// Network connectivity: whether the machine is online, and changes of that state.
#include <QObject>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Connectivity() override = default;

    // True when the system reports a usable network (or cannot tell).
    virtual bool isOnline() const = 0;

Q_SIGNALS:
    void onlineChanged(bool online);
};

}  // namespace platform

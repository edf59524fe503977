#pragma once
// The screens attached to the desktop.
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

#include "platform/export.h"

namespace platform {

struct ScreenDescription {
    QString name;
    QRect geometry;        // logical pixels
    QRect availableArea;   // without panels and docks, logical pixels
    double scaleFactor = 1.0;
    bool primary = false;
};

class FERROLUX_PLATFORM_EXPORT ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    virtual std::vector<ScreenDescription> screens() const = 0;
    virtual ScreenDescription primary() const = 0;
    virtual QPoint cursorPosition() const = 0;
};

}  // namespace platform

/*
 * Scales a placement to device pixels and back to Qt's coordinates, keeping the rounding of the
 * device step.
 */
#include "host/window_placement.h"

#include <cmath>

QRect ScaleWindowPlacement(QPoint origin, QSize size, double dpi) {
    const double scale = dpi / 96.0;
    auto scaled = [scale](int v) { return static_cast<int>(static_cast<double>(v) * scale); };
    return QRect(scaled(origin.x()), scaled(origin.y()), scaled(size.width()), scaled(size.height()));
}

QRect PlacementInQtCoordinates(QPoint origin, QSize size, double devicePixelRatio) {
    if (devicePixelRatio <= 0) devicePixelRatio = 1.0;
    const QRect device = ScaleWindowPlacement(origin, size, 96.0 * devicePixelRatio);
    // Rounds, where the way there truncates: at ratio 1.25, 10 becomes 12 and returns as 10, but
    // at 1.1, 9 becomes 9 and returns as 8.
    auto back = [devicePixelRatio](int v) { return static_cast<int>(std::lround(v / devicePixelRatio)); };
    return QRect(back(device.x()), back(device.y()), back(device.width()), back(device.height()));
}

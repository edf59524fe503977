/*
 * Reads screen details and the cursor position from Qt at each call, with nothing cached, so a
 * screen added or removed shows up in the next result.
 */
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "platform/plugins/qt/qt_services.h"

namespace platform {

namespace {
ScreenDescription describe(const QScreen* s) {
    ScreenDescription d;
    // primaryScreen() is null when no screen is connected; the result is then a default
    // ScreenDescription.
    if (!s) return d;
    d.name = s->name();
    d.geometry = s->geometry();
    d.availableArea = s->availableGeometry();
    d.scaleFactor = s->devicePixelRatio();
    d.primary = s == QGuiApplication::primaryScreen();
    return d;
}
}  // namespace

std::vector<ScreenDescription> QtScreenInfo::screens() const {
    std::vector<ScreenDescription> out;
    for (const QScreen* s : QGuiApplication::screens()) out.push_back(describe(s));
    return out;
}

ScreenDescription QtScreenInfo::primary() const { return describe(QGuiApplication::primaryScreen()); }

QPoint QtScreenInfo::cursorPosition() const { return QCursor::pos(); }

}  // namespace platform

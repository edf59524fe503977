#pragma once
// A private X server (Xvfb) for tests that drive ferrolux as a user's desktop would:
// find its window, read its geometry, ask it to close (WM_DELETE_WINDOW, as a window
// manager does).
#include <QProcess>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace ferrolux_test {

class XDisplay {
public:
    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Starts Xvfb on a free display; false when Xvfb is missing or does not start.
    bool start();
    QString name() const { return _name; }  // ":N"

    // The mapped top-level window with this title, or empty.
    std::optional<uint32_t> findWindow(const QString& title);
    // The window's size in device pixels.
    QRect geometry(uint32_t window);
    // Sends the window manager's close request.
    bool requestClose(uint32_t window);

private:
    QProcess _server;
    QString _name;
    xcb_connection_t* _conn = nullptr;
};

}  // namespace ferrolux_test

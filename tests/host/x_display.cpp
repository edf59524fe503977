/*
 * Runs a private Xvfb server and talks to it as a second X client, so that tests can look at
 * another program's window from outside. start() has to succeed first: it launches the server,
 * learns its display number and opens the connection that the other methods share. findWindow()
 * then gives the window id that geometry() and requestClose() take. Replies from xcb are allocated
 * with malloc, so each one is freed here after use.
 */
#include "x_display.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace ferrolux_test {

namespace {
// Creates the atom if the server does not know it yet. Without a reply the result is
// XCB_ATOM_NONE, and free() accepts the null.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Reads at most 1024 units of four bytes, so 4096 bytes. A missing property or a failed request
// gives an empty string.
QString textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    QString out;
    if (r) {
        out = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        free(r);
    }
    return out;
}
}  // namespace

// Leaves the server before stopping it, then gives it 3 seconds to end by itself before it is
// killed.
XDisplay::~XDisplay() {
    if (_conn) xcb_disconnect(_conn);
    if (_server.state() != QProcess::NotRunning) {
        _server.terminate();
        if (!_server.waitForFinished(3000)) _server.kill();
        _server.waitForFinished(1000);
    }
}

bool XDisplay::start() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return false;
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output once it is ready, so parallel tests do not collide.
    _server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1920x1200x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!_server.waitForStarted(5000)) return false;
    QElapsedTimer t;
    t.start();
    QByteArray out;
    // Waits for the newline, as a number cut in half would name another display: "12\n" becomes
    // ":12".
    while (!out.contains('\n') && t.elapsed() < 10000) {
        _server.waitForReadyRead(200);
        out += _server.readAllStandardOutput();
        if (_server.state() == QProcess::NotRunning) return false;
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) return false;
    _name = QStringLiteral(":%1").arg(number);
    _conn = xcb_connect(_name.toLatin1().constData(), nullptr);
    // xcb_connect() gives a non-null connection even when it fails, so the error state decides.
    return _conn && !xcb_connection_has_error(_conn);
}

// Looks only at direct children of the root window, which is where a program's window stays when
// no window manager wraps it in a frame.
std::optional<uint32_t> XDisplay::findWindow(const QString& title) {
    if (!_conn) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(_conn)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(_conn, xcb_query_tree(_conn, root), nullptr);
    if (!tree) return std::nullopt;
    const xcb_atom_t netName = atom(_conn, "_NET_WM_NAME");
    std::optional<uint32_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(_conn, xcb_get_window_attributes(_conn, children[i]), nullptr);
        // A window can vanish between the two requests; it then has no attributes and is passed
        // over like an unmapped one.
        const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attrs);
        if (!viewable) continue;
        if (textProperty(_conn, children[i], netName) == title || textProperty(_conn, children[i], XCB_ATOM_WM_NAME) == title)
            found = children[i];
    }
    free(tree);
    return found;
}

// The position is relative to the parent, so for a child of the root it is the place on the
// screen. A window that is gone gives a null rectangle.
QRect XDisplay::geometry(uint32_t window) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(_conn, xcb_get_geometry(_conn, window), nullptr);
    if (!g) return {};
    const QRect r(g->x, g->y, g->width, g->height);
    free(g);
    return r;
}

// Sends the WM_DELETE_WINDOW message by which window managers ask a program to close a window.
bool XDisplay::requestClose(uint32_t window) {
    if (!_conn) return false;
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom(_conn, "WM_PROTOCOLS");
    ev.data.data32[0] = atom(_conn, "WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(_conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    // xcb buffers requests, so without the flush the message might never leave. True means it was
    // sent, not that the window has closed.
    return xcb_flush(_conn) > 0;
}

}  // namespace ferrolux_test

/*
 * Wraps one top-level QWidget in a QObject that watches it through an event filter.
 * CreateNativeWindow places the widget on the nearest screen, begins following the desktop's
 * colour scheme and then lets OnCreate fill the window. From there the widget's events pass
 * through eventFilter to the virtual HandleWindowMessage, whose base version deals with closing,
 * resizing and activation. Closing and DestroyNativeWindow both clear _window, run
 * OnWindowDestroyed and delete the widget later, but only closing can end the event loop.
 */
#include "host/native_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>
#include <xcb/xcb.h>

#include "host/window_placement.h"
#include "platform/appearance/desktop_appearance.h"

namespace {
// Counts NativeWindow objects, not widgets: one that has not created its window yet is counted
// too.
int g_liveWindows = 0;

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";

using platform::DesktopAppearance;

// Gives the screen that contains p, or else the one whose edges are nearest by squared distance.
// With a screen spanning x 0 to 1919 and p at x 2000 within its height, dx is 81, dy is 0 and d is
// 6561. On equal distances the earlier screen stays; the result is null when there is no screen at
// all.
QScreen* screenNearest(QPoint p) {
    QScreen* best = QGuiApplication::primaryScreen();
    qint64 bestDist = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        if (g.contains(p)) return s;
        const int dx = std::max({g.left() - p.x(), 0, p.x() - g.right()});
        const int dy = std::max({g.top() - p.y(), 0, p.y() - g.bottom()});
        const qint64 d = qint64(dx) * dx + qint64(dy) * dy;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = s;
        }
    }
    return best;
}
}  // namespace

NativeWindow::NativeWindow() { ++g_liveWindows; }

NativeWindow::~NativeWindow() {
    --g_liveWindows;
    // Only the base's hook runs from here on: a derived class has released its own
    // resources in its destructor already.
    if (_window) {
        // The filter goes first, so that events sent during the deletion do not reach this
        // half-destroyed object.
        _window->removeEventFilter(this);
        delete _window.data();
    }
}

int NativeWindow::liveWindowCount() { return g_liveWindows; }

bool NativeWindow::CreateNativeWindow(const QString& title, QPoint origin, QSize size) {
    // Runs OnWindowDestroyed even on the first call, when no window exists yet, so an override
    // must cope with having nothing to release.
    DestroyNativeWindow();

    QScreen* screen = screenNearest(origin);
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QRect placement = PlacementInQtCoordinates(origin, size, ratio);

    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing must not let Qt delete the widget by itself; windowDestroyed does that.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(title);
    window->setWindowIcon(QIcon(QStringLiteral(":/ferrolux/icon.svg")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (screen) window->setScreen(screen);
    window->move(placement.topLeft());
    window->resize(placement.size());
    window->installEventFilter(this);
    // Set before OnCreate runs, so that an override can already use window(), ClientArea and
    // EmbedChildView.
    _window = window;

    ApplySystemTheme();
    QDBusConnection::sessionBus().connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                          QString::fromLatin1(kPortalSettings), QStringLiteral("SettingChanged"), this,
                                          SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    return OnCreate();
}

void NativeWindow::DestroyNativeWindow() {
    OnWindowDestroyed();
    if (_window) {
        QWidget* w = _window.data();
        // Cleared after the hook, which can still reach window() here; on the close path it
        // already reads null.
        _window = nullptr;
        w->removeEventFilter(this);
        w->hide();
        w->deleteLater();
    }
}

QRect NativeWindow::ClientArea() const { return _window ? _window->rect() : QRect(); }

void NativeWindow::EmbedChildView(QWidget* child) {
    // Stored before the check, so passing null forgets the earlier child without deleting it.
    _child = child;
    if (!_window || !child) return;
    child->setParent(_window);
    _window->layout()->addWidget(child);
    fitChild();
    child->setFocus();
}

void NativeWindow::fitChild() {
    if (_child && _window) _child->setGeometry(_window->rect());
}

bool NativeWindow::ShowMainWindow() {
    if (!_window) return false;
    _window->showNormal();
    return true;
}

void NativeWindow::ApplyColorScheme(QWidget* window, std::optional<bool> prefersDark) {
    if (!window || !prefersDark) return;
    window->setProperty("ferroluxDarkMode", *prefersDark);
    // Window managers that draw decorations take the GTK variant hint on X11.
    // Only on the xcb platform: others (offscreen among them) may offer the X11 interface
    // without a usable connection.
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c && !xcb_connection_has_error(c)) {
        const QByteArray name("_GTK_THEME_VARIANT");
        // The 0 lets the server create the atom if it does not exist yet. The replies are heap
        // blocks owned by the caller, hence the free calls below, which accept null.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.constData()), nullptr);
        xcb_intern_atom_reply_t* utf8 = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"), nullptr);
        if (atom && utf8) {
            const QByteArray value = *prefersDark ? QByteArray("dark") : QByteArray("light");
            // winId() creates the native window if there is none yet, so the hint can be set while
            // the widget is still hidden. Format 8 means the length counts bytes.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), atom->atom,
                                utf8->atom, 8, value.size(), value.constData());
            // xcb buffers its requests; without the flush the hint could sit in the queue.
            xcb_flush(c);
        }
        free(atom);
        free(utf8);
    }
}

std::optional<bool> NativeWindow::QueryDesktopPrefersDark() { return DesktopAppearance::query(); }

void NativeWindow::ApplySystemTheme() {
    // Asked without blocking: a portal that is still being started answers late, and the
    // hint is applied whenever the answer comes (the window is normally still hidden).
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !_window) return;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(DesktopAppearance::readMessage(), 5000), this);
    // A guarded copy: if the widget is deleted before the answer comes, it reads null and
    // ApplyColorScheme returns at once.
    QPointer<QWidget> window = _window;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [window](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        ApplyColorScheme(window, DesktopAppearance::schemeToDark(reply.arguments().constFirst()));
    });
}

void NativeWindow::onPortalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    // The portal's signal covers other settings as well, so anything but the colour scheme is
    // dropped.
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        ApplyColorScheme(_window, DesktopAppearance::schemeToDark(value.variant()));
}

bool NativeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window.data()) return HandleWindowMessage(event);
    return QObject::eventFilter(watched, event);
}

void NativeWindow::windowDestroyed() {
    QWidget* w = _window.data();
    _window = nullptr;
    OnWindowDestroyed();
    if (w) {
        w->removeEventFilter(this);
        w->hide();
        // Deferred because this runs inside the widget's own close event, which must finish being
        // delivered first.
        w->deleteLater();
    }
    // DestroyNativeWindow has no such step, so CreateNativeWindow can replace a window without
    // ending the loop.
    if (_quitOnClose) QCoreApplication::exit(0);
}

bool NativeWindow::HandleWindowMessage(QEvent* event) {
    switch (event->type()) {
    case QEvent::Close:
        // Closing the window destroys it.
        event->accept();
        windowDestroyed();
        return true;
    case QEvent::Resize:
        // Returning false after this lets the widget process the resize as well.
        fitChild();
        return false;
    case QEvent::WindowActivate:
        if (_child) _child->setFocus();
        return false;
    default: return false;
    }
}

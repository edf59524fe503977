// The window's light or dark hint follows the desktop's appearance portal; a desktop
// without the portal leaves the window untouched.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QLockFile>
#include <memory>
#include <QWidget>

#include "host/native_window.h"
#include "support/test_env.h"

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";

// Answers the portal's Settings.Read for the colour scheme, as xdg-desktop-portal does
// (the value is a variant holding a variant).
// The tests of this file own or miss the portal's bus name; when ctest runs them as parallel
// processes on one session bus, this lock keeps them one at a time.
std::unique_ptr<QLockFile> LockPortalName() {
    auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("ferrolux-portal-test.lock")));
    lock->lock();
    return lock;
}

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
public Q_SLOTS:
    QDBusVariant Read(const QString&, const QString&) { return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))); }
};

TEST(ColorSchemeWithoutPortal, LeavesTheWindowUntouched) {
    const auto lock = LockPortalName();
    auto bus = QDBusConnection::sessionBus();
    // A name just released by another test process can take a moment to be free.
    if (bus.isConnected() && !ferrolux_test::WaitUntil([&] {
            return !bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
        }, 2000))
        GTEST_SKIP() << "a portal is running";
    EXPECT_EQ(NativeWindow::QueryDesktopPrefersDark(), std::nullopt);
    QWidget window;
    NativeWindow::ApplyColorScheme(&window, std::nullopt);
    EXPECT_FALSE(window.property("ferroluxDarkMode").isValid());
    NativeWindow::ApplyColorScheme(&window, true);
    EXPECT_TRUE(window.property("ferroluxDarkMode").toBool());
    NativeWindow::ApplyColorScheme(&window, std::nullopt);
    EXPECT_TRUE(window.property("ferroluxDarkMode").toBool()) << "an unanswered query changed the hint";
}

class ColorScheme : public testing::Test {
protected:
    // Registered once for the suite: the bus connection answers calls to itself locally,
    // and a service re-registered between tests is not reliably seen as local again.
    static void SetUpTestSuite() {
        _lock = LockPortalName();
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        _portal = new FakePortal;
        if (!bus.registerObject(QString::fromLatin1(kPath), _portal, QDBusConnection::ExportAllSlots)) return;
        // A name just released by a previous test process can take a moment to be free.
        _registered = ferrolux_test::WaitUntil([&] { return bus.registerService(QString::fromLatin1(kService)); }, 2000);
    }
    static void TearDownTestSuite() {
        auto bus = QDBusConnection::sessionBus();
        if (_registered) bus.unregisterService(QString::fromLatin1(kService));
        bus.unregisterObject(QString::fromLatin1(kPath));
        delete _portal;
        _portal = nullptr;
        _registered = false;
        _lock.reset();
    }
    void SetUp() override {
        if (!_registered) GTEST_SKIP() << "no session bus, or a real portal is running";
    }
    static inline FakePortal* _portal = nullptr;
    static inline bool _registered = false;
    static inline std::unique_ptr<QLockFile> _lock;
};

TEST_F(ColorScheme, PortalPreferenceBecomesTheWindowHint) {
    struct Case {
        uint scheme;
        std::optional<bool> dark;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}, Case{0, std::nullopt}}) {
        _portal->scheme = c.scheme;
        EXPECT_EQ(NativeWindow::QueryDesktopPrefersDark(), c.dark) << "scheme " << c.scheme;
    }
}

TEST_F(ColorScheme, NewWindowTakesTheDesktopPreference) {
    _portal->scheme = 1;
    NativeWindow window;
    ASSERT_TRUE(window.CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(320, 200)));
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return window.window()->property("ferroluxDarkMode").toBool(); }));
}

TEST_F(ColorScheme, ChangeAnnouncedByThePortalIsApplied) {
    _portal->scheme = 2;
    NativeWindow window;
    ASSERT_TRUE(window.CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(320, 200)));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return window.window()->property("ferroluxDarkMode").isValid(); }));
    EXPECT_FALSE(window.window()->property("ferroluxDarkMode").toBool());
    QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(kPath),
                                                      QStringLiteral("org.freedesktop.portal.Settings"),
                                                      QStringLiteral("SettingChanged"));
    changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(uint(1)));
    ASSERT_TRUE(QDBusConnection::sessionBus().send(changed));
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return window.window()->property("ferroluxDarkMode").toBool(); }));
}

}  // namespace

#include "color_scheme_test.moc"

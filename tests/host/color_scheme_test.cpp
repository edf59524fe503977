// The window's light or dark hint follows the desktop's appearance portal; a desktop
// without the portal leaves the window untouched.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <memory>
#include <QWidget>

#include "host/native_window.h"
#include "support/fake_portal.h"
#include "support/test_env.h"

namespace {

using ferrolux_test::FakePortal;
constexpr const char* kService = FakePortal::kService;

TEST(ColorSchemeWithoutPortal, LeavesTheWindowUntouched) {
    const auto lock = FakePortal::lockName();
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
        _lock = FakePortal::lockName();
        _portal = new FakePortal;
        _registered = _portal->registerOnBus();
    }
    static void TearDownTestSuite() {
        _portal->unregisterFromBus();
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
    ASSERT_TRUE(_portal->announce(1));
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return window.window()->property("ferroluxDarkMode").toBool(); }));
}

}  // namespace

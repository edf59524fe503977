// The theme: colours follow the desktop's appearance and the user's navigation colour, a
// change restyles what is shown at once, and the stored settings load strictly.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "config/theme_store.h"
#include "models/theme_settings_model.h"
#include "platform/prefs/preferences.h"
#include "platform/store/observe.h"
#include "providers/theme_provider.h"
#include "support/fake_portal.h"
#include "support/test_env.h"

namespace {

// Each test gets its own temporary directory and preferences file, so a setting stored by one test
// is not loaded by the next. The current theme provider and the brightness override are set
// through global functions and outlive a test, which is why TearDown puts both back.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<platform::Preferences>(dir.filePath(QStringLiteral("preferences.json")));
    }
    void TearDown() override {
        // The tests register a provider that is a local of the test body, so the pointer must not
        // be carried into the next test.
        setGlobalThemeProvider(nullptr);
        // No value means no forced brightness: the next test starts from the platform's own
        // appearance again.
        ThemeStore::setBrightnessOverride(std::nullopt);
    }
    // Declared before prefs, so it is destroyed after it: the directory is still there while the
    // store goes away.
    QTemporaryDir dir;
    std::unique_ptr<platform::Preferences> prefs;
};

TEST_F(ThemeTest, ANavigationColourChangeRecoloursAShownLabelAtOnce) {
    ThemeProvider provider(prefs.get());
    setGlobalThemeProvider(&provider);
    QLabel label(QStringLiteral("学习"));
    // The function runs once by the time the label is checked below and again after each theme
    // change. It reads the colour inside its body, so every run takes the value of that moment.
    ThemeStore::bind(&label, [&label] { label.setStyleSheet(ThemeText::body_12.withColor(ThemeColor::colorPrimary.value()).css()); });
    label.show();
    // The default blue before any change. The style sheet writes alpha first, so opaque 2196f3
    // appears as #ff2196f3.
    EXPECT_TRUE(label.styleSheet().contains(QStringLiteral("#ff2196f3")));

    // waitFor returns when the update has finished. The label is checked straight after it,
    // without another wait, so the restyling has to be part of the update.
    QCoro::waitFor(provider.updateNavigationColor(QColor::fromRgba(0xFFE91E63)));
    EXPECT_TRUE(label.styleSheet().contains(QStringLiteral("#ffe91e63"))) << label.styleSheet().toStdString();
    // Stored under "theme_settings" with the colour as its ARGB number.
    const auto stored = prefs->getString(QStringLiteral("theme_settings"));
    ASSERT_TRUE(stored.has_value());
    // Read as 64 bits because an opaque colour does not fit a signed 32-bit number: 0xFFE91E63 is
    // 4293467747, above 2147483647.
    EXPECT_EQ(nlohmann::ordered_json::parse(stored->toStdString())["navigationColor"].get<int64_t>(), 0xFFE91E63LL);
}

TEST_F(ThemeTest, TheDarkAppearanceTakesDarkValuesWhilePrimaryFollowsTheNavigationColour) {
    ThemeProvider provider(prefs.get());
    setGlobalThemeProvider(&provider);
    // A colour other than the default blue, so that the dark check of colorPrimary cannot pass on
    // the default.
    QCoro::waitFor(provider.updateNavigationColor(QColor::fromRgba(0xFF4CAF50)));
    QLabel label;
    ThemeStore::bind(&label, [&label] { label.setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text1.value()).css()); });
    label.show();

    // The override forces the appearance, so the result does not depend on the desktop the test
    // runs on.
    ThemeStore::setBrightnessOverride(Brightness::dark);
    EXPECT_EQ(ThemeColor::text1.value(), QColor::fromRgba(0xFFD2E0E3));
    EXPECT_EQ(ThemeColor::surface1.value(), QColor::fromRgba(0xFF212326));
    EXPECT_EQ(ThemeColor::colorPrimary.value(), QColor::fromRgba(0xFF4CAF50));
    EXPECT_EQ(ThemeLottie::record.path(), QStringLiteral("assets/lottie/dark/chat_listening.json"));
    // A bare file name is resolved into the folder of the current appearance.
    EXPECT_EQ(ThemeStore::loadIcon(QStringLiteral("x.png")), QStringLiteral("assets/images/dark/x.png"));
    EXPECT_TRUE(label.styleSheet().contains(QStringLiteral("#ffd2e0e3")));

    // The change back shows that a binding lasts beyond its first restyling.
    ThemeStore::setBrightnessOverride(Brightness::light);
    EXPECT_EQ(ThemeColor::text1.value(), QColor::fromRgba(0xFF163139));
    EXPECT_TRUE(label.styleSheet().contains(QStringLiteral("#ff163139")));
}

// Qt's palette stays light on a desktop whose portal says dark: the theme follows the
// portal's colour scheme, at start and when the desktop changes it.
TEST_F(ThemeTest, ThePortalsColourSchemeSetsTheBrightnessAndItsChangesRestyleAShownLabel) {
    // Held for the whole test. As it is declared before the portal, it is released only after the
    // portal is destroyed.
    const auto lock = ferrolux_test::FakePortal::lockName();
    ferrolux_test::FakePortal portal;
    // Set before the portal appears on the bus, so that the first reader already gets dark.
    portal.scheme = 1;
    if (!portal.registerOnBus()) GTEST_SKIP() << "no session bus, or a real portal is running";
    const QPalette palette = QApplication::palette();
    // Text darker than its background marks a light palette. With a dark one, the last step below
    // would rightly end in dark and the test would prove nothing about the portal.
    ASSERT_LT(palette.color(QPalette::WindowText).lightness(), palette.color(QPalette::Window).lightness())
        << "the test needs Qt's light palette";

    QLabel label;
    ThemeStore::bind(&label, [&label] { label.setStyleSheet(ThemeText::body_16.withColor(ThemeColor::surface1.value()).css()); });
    label.show();
    // The portal's answer arrives over the bus, so the brightness is waited for and not read at
    // once.
    EXPECT_TRUE(ferrolux_test::WaitUntil([] { return ThemeStore::platformBrightness() == Brightness::dark; }))
        << "the portal's dark scheme at start was not taken";
    EXPECT_TRUE(label.styleSheet().contains(QStringLiteral("#ff212326"))) << label.styleSheet().toStdString();

    struct Step {
        uint scheme;
        Brightness brightness;
        const char* surface1;
    };
    // 2 light, 1 dark, 0 no preference: Qt's (light) palette judges again.
    for (const Step& step : {Step{2, Brightness::light, "#ffffffff"}, Step{1, Brightness::dark, "#ff212326"},
                             Step{0, Brightness::light, "#ffffffff"}}) {
        // The step to 0 comes after dark on purpose: light can then only come from the palette,
        // not from a value left over from the step before.
        ASSERT_TRUE(portal.announce(step.scheme));
        EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return ThemeStore::platformBrightness() == step.brightness; }))
            << "scheme " << step.scheme;
        EXPECT_TRUE(label.styleSheet().contains(QLatin1String(step.surface1)))
            << "scheme " << step.scheme << ": " << label.styleSheet().toStdString();
    }
    portal.unregisterFromBus();
}

TEST_F(ThemeTest, AViewObservingTheNavigationColourSeesEachChangeUntilItGoes) {
    ThemeProvider provider(prefs.get());
    QList<QRgb> seen;
    // On the heap because its deletion in mid-test is what ends the observation.
    auto* view = new QObject();
    platform::observe<QColor>(view, provider.bindableNavigationColor(), [&seen](const QColor& c) { seen.append(c.rgba()); });
    QCoro::waitFor(provider.updateNavigationColor(QColor::fromRgba(0xFFE91E63)));
    QCoro::waitFor(provider.updateButtonColor(QColor::fromRgba(0xFF000000)));  // not the observed value
    // The observer is called first with the current value, the default blue, and then for the
    // change. The button colour adds no entry.
    EXPECT_EQ(seen, (QList<QRgb>{0xFF2196F3, 0xFFE91E63}));
    delete view;
    // This turns the navigation colour from pink back to blue, so an observer still alive would
    // add a third entry.
    QCoro::waitFor(provider.resetToDefault());
    EXPECT_EQ(seen.size(), 2);
}

TEST_F(ThemeTest, StoredSettingsLoadStrictly) {
    struct Case {
        const char* stored;
        QRgb navigation;
        bool useImage;
    };
    // 4283215696 is 0xFF4CAF50. In the third case the flag is valid by itself, yet it stays off:
    // one bad field rejects the whole object.
    const Case cases[] = {
        // missing flag: off; missing colours: the default blue
        {R"({"navigationColor": 4283215696, "backgroundImagePath": "/tmp/a.png"})", 0xFF4CAF50, false},
        {R"({"useBackgroundImage": true})", 0xFF2196F3, true},
        // a colour given as text loads nothing: the defaults stay
        {R"({"navigationColor": "4283215696", "useBackgroundImage": true})", 0xFF2196F3, false},
        {R"(not json)", 0xFF2196F3, false},
    };
    for (const Case& c : cases) {
        prefs->setString(QStringLiteral("theme_settings"), QString::fromUtf8(c.stored));
        // A new provider for each case, made after the text is stored, so that nothing loaded in
        // an earlier case remains.
        ThemeProvider provider(prefs.get());
        QCoro::waitFor(provider.loaded());
        EXPECT_EQ(provider.themeSettings().navigationColor.rgba(), c.navigation) << c.stored;
        EXPECT_EQ(provider.themeSettings().useBackgroundImage, c.useImage) << c.stored;
    }
}

TEST_F(ThemeTest, SettingsRoundTripAndClearingTheImage) {
    ThemeProvider provider(prefs.get());
    // Switched off first, so that the flag found on below must come from choosing the image.
    QCoro::waitFor(provider.toggleBackgroundImage(false));
    QCoro::waitFor(provider.updateBackgroundImage(QStringLiteral("/tmp/bg.png")));
    EXPECT_TRUE(provider.themeSettings().useBackgroundImage);  // choosing an image switches it on
    // The second provider shares only the preferences with the first, so equal settings mean that
    // all of them were stored and read back.
    ThemeProvider reread(prefs.get());
    QCoro::waitFor(reread.loaded());
    EXPECT_EQ(reread.themeSettings(), provider.themeSettings());

    QCoro::waitFor(provider.clearBackgroundImage());
    EXPECT_FALSE(provider.themeSettings().backgroundImagePath.has_value());
    EXPECT_FALSE(provider.themeSettings().useBackgroundImage);
    // Compared as text, so the order of the keys counts and the cleared path must be written as
    // null, not left out. 4280391411 is the default blue, 0xFF2196F3.
    EXPECT_EQ(provider.themeSettings().toJson().dump(),
              R"({"navigationColor":4280391411,"buttonColor":4280391411,"backgroundImagePath":null,"useBackgroundImage":false})");
}

}  // namespace

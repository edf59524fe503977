// The theme settings page: colour choice, background image from a picker, clearing it,
// and the camera failure message.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/theme_store.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/plugins/camera.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "platform/prefs/preferences.h"
#include "platform/widgets/color_picker.h"
#include "providers/theme_provider.h"
#include "support/test_env.h"
#include "view/settings/theme_settings_page.h"

using ferrolux_test::WaitUntil;

namespace {

// The test sets the outcome before each pick. A failure goes before the path, and an empty path
// stands for a pick the user cancelled.
class FakePicker : public ImagePicker {
public:
    QString path;
    QString failure;
    QCoro::Task<QString> pickImage(ImageSource, QWidget*) override {
        // Inside a coroutine the exception is kept in the task and reaches whoever awaits it, as
        // with a real picker that fails.
        if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
        co_return QString(path);  // a copy: the promise may move from what it is given
    }
};

class ThemeSettings : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = QCoro::waitFor(platform::Preferences::getInstance());
        // Settings of an earlier test must be gone before the provider is built, since it loads
        // them. Waiting for loaded then lets the page start from the defaults.
        prefs->remove(QStringLiteral("theme_settings"));
        provider = std::make_unique<ThemeProvider>(prefs);
        QCoro::waitFor(provider->loaded());
        host = std::make_unique<QWidget>();
        host->resize(480, 800);
        page = new ThemeSettingsPage(provider.get(), host.get());
        page->resize(480, 800);
        host->show();
        platform::DialogService::instance().install(host.get());
        auto fake = std::make_unique<FakePicker>();
        // The plain pointer is taken before the page becomes the owner. It stays usable for as
        // long as the page keeps this picker.
        picker = fake.get();
        page->setImagePicker(std::move(fake));
        image = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/bg.png";
        // The tests compare the path and look at the controls it brings, so the content of the
        // picture does not matter.
        QImage(40, 30, QImage::Format_RGB32).save(image);
    }
    // The order matters: open dialogs go first, then the host with the page as its child, and the
    // provider last because the page was given a plain pointer to it.
    void TearDown() override {
        while (platform::DialogService::instance().dismiss()) {
        }
        host.reset();
        provider.reset();
    }
    // Gives a null value when nothing has been saved, so a test can tell an untouched setting from
    // a stored one.
    nlohmann::json stored() const {
        const auto text = prefs->getString(QStringLiteral("theme_settings"));
        return text ? nlohmann::json::parse(text->toStdString()) : nlohmann::json();
    }
    // Returns null when no such child exists. A change can replace the controls, so the tests look
    // them up again and do not keep old pointers.
    template <typename T>
    T* find(const char* name) {
        QTest::qWait(10);  // the page rebuilds on the next turn of the loop
        return page->findChild<T*>(QString::fromLatin1(name));
    }

    platform::Preferences* prefs = nullptr;
    std::unique_ptr<ThemeProvider> provider;
    std::unique_ptr<QWidget> host;
    // The host is its parent and deletes it.
    ThemeSettingsPage* page = nullptr;
    FakePicker* picker = nullptr;
    QString image;
};

TEST_F(ThemeSettings, ChosenNavigationColourShowsEverywhereAndIsStored) {
    // chooseColor ends after the dialog has been answered. Awaiting it here would block the test,
    // which is the one that has to press the button. True chooses the navigation colour, false the
    // button colour.
    platform::fireAndForget(page->chooseColor(true));
    ASSERT_TRUE(WaitUntil([] { return platform::DialogService::instance().dialogCount() == 1; }));
    QWidget* dialog = platform::DialogService::instance().topDialog();
    auto* picker = dialog->findChild<platform::ColorPicker*>("colorPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->color().rgba(), 0xFF2196F3u);  // starts at the card's colour
    picker->setColor(QColor::fromRgba(0xFFE91E63u));
    // Setting the colour in the picker changes the dialog alone; OK hands it to the provider.
    QTest::mouseClick(dialog->findChild<QPushButton*>("colorOk"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return provider->themeSettings().navigationColor.rgba() == 0xFFE91E63u; }));
    EXPECT_EQ(provider->themeSettings().buttonColor.rgba(), 0xFF2196F3u);
    // The colour is stored as one number with alpha in the top byte, the same value that rgba
    // gives.
    EXPECT_EQ(stored()["navigationColor"], 0xFFE91E63u);
    // colorPrimary follows the navigation colour for every view that draws with it.
    setGlobalThemeProvider(provider.get());
    EXPECT_EQ(ThemeColor::colorPrimary.value().rgba(), 0xFFE91E63u);
    // The global pointer must not outlive the provider, which TearDown destroys.
    setGlobalThemeProvider(nullptr);
    // The page takes on the new colour on a later turn of the event loop, so its style sheet is
    // polled.
    EXPECT_TRUE(WaitUntil([&] { return page->titleBar()->styleSheet().contains("#ffe91e63", Qt::CaseInsensitive); }));
}

TEST_F(ThemeSettings, CancelKeepsTheColour) {
    platform::fireAndForget(page->chooseColor(false));
    ASSERT_TRUE(WaitUntil([] { return platform::DialogService::instance().dialogCount() == 1; }));
    QWidget* dialog = platform::DialogService::instance().topDialog();
    dialog->findChild<platform::ColorPicker*>("colorPicker")->setColor(Qt::red);
    QTest::mouseClick(dialog->findChild<QPushButton*>("colorCancel"), Qt::LeftButton);
    // Gives a change that comes late the time to show before the colour is compared.
    QTest::qWait(50);
    EXPECT_EQ(provider->themeSettings().buttonColor.rgba(), 0xFF2196F3u);
    // Not even the old values may be written on cancel. SetUp removed the entry, so it must still
    // be missing.
    EXPECT_TRUE(stored().is_null());
}

TEST_F(ThemeSettings, PickedImageSwitchesTheBackgroundOnAndClearingRemovesItsControls) {
    // Without an image there is nothing to preview or clear, so these controls do not exist yet.
    EXPECT_EQ(find<QWidget>("backgroundPreview"), nullptr);
    EXPECT_EQ(find<QWidget>("clearBackground"), nullptr);
    picker->path = image;
    QCoro::waitFor(page->pickBackground(ImageSource::gallery));
    EXPECT_EQ(provider->themeSettings().backgroundImagePath, image);
    EXPECT_TRUE(provider->themeSettings().useBackgroundImage);
    EXPECT_EQ(platform::DialogService::instance().currentSnackBar(), QStringLiteral("背景图片已更新"));
    ASSERT_NE(find<QWidget>("backgroundPreview"), nullptr);
    auto* toggle = find<QAbstractButton>("backgroundSwitch");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());

    // Off, then a new image switches it on again.
    toggle->click();
    ASSERT_TRUE(WaitUntil([&] { return !provider->themeSettings().useBackgroundImage; }));
    // The same path is picked again. The switch must still go on, so a pick cannot be skipped just
    // because the path has not changed.
    QCoro::waitFor(page->pickBackground(ImageSource::gallery));
    EXPECT_TRUE(provider->themeSettings().useBackgroundImage);

    find<QPushButton>("clearBackground")->click();
    // Clearing removes the path altogether and does not leave an empty one. The switch has to go
    // off with it.
    ASSERT_TRUE(WaitUntil([&] { return !provider->themeSettings().backgroundImagePath.has_value(); }));
    EXPECT_FALSE(provider->themeSettings().useBackgroundImage);
    EXPECT_EQ(platform::DialogService::instance().currentSnackBar(), QStringLiteral("已清除背景图片"));
    EXPECT_EQ(find<QWidget>("backgroundPreview"), nullptr);
    EXPECT_EQ(find<QWidget>("backgroundSwitch"), nullptr);
    EXPECT_EQ(find<QWidget>("clearBackground"), nullptr);
    // The cleared path must be saved as well, or the old image would return at the next start. A
    // missing entry also reads as null here.
    EXPECT_TRUE(stored()["backgroundImagePath"].is_null());
}

TEST_F(ThemeSettings, CancelledPickChangesNothingAndFailuresAreReported) {
    // A cancelled pick is an empty path and not an error, so the settings stay as they were.
    picker->path.clear();
    QCoro::waitFor(page->pickBackground(ImageSource::gallery));
    EXPECT_FALSE(provider->themeSettings().backgroundImagePath.has_value());

    picker->failure = QStringLiteral("没有可用的相机");
    // pickBackground turns the exception into a message and does not pass it on, otherwise waitFor
    // would throw here. The source decides the opening words: one text for the camera, another for
    // the gallery.
    QCoro::waitFor(page->pickBackground(ImageSource::camera));
    EXPECT_EQ(platform::DialogService::instance().currentSnackBar(), QStringLiteral("拍照失败: 没有可用的相机"));
    QCoro::waitFor(page->pickBackground(ImageSource::gallery));
    EXPECT_EQ(platform::DialogService::instance().currentSnackBar(), QStringLiteral("选择图片失败: 没有可用的相机"));
    EXPECT_FALSE(provider->themeSettings().backgroundImagePath.has_value());
}

TEST_F(ThemeSettings, DesktopCameraWithoutACameraFails) {
    // Cameras appear on Linux as device files, which QDir lists only with the System filter. With
    // a real camera the expected failure would not come.
    if (!QDir("/dev").entryList({"video*"}, QDir::System).isEmpty()) GTEST_SKIP() << "this machine has a camera";
    DesktopImagePicker desktop;
    // Turns the exception into its text so that both attempts can be compared in the same way. The
    // captures live in the lambda and not in the running coroutine, so the lambda has a name and
    // outlasts its tasks.
    auto attempt = [&]() -> QCoro::Task<QString> {
        try {
            co_await desktop.pickImage(ImageSource::camera, page);
            co_return QStringLiteral("no error");
        } catch (const std::runtime_error& e) {
            co_return QString::fromUtf8(e.what());
        }
    };
    // The desktop's camera service finds no camera; without any camera service it is the same.
    platform::Services::provide<platform::Camera>(std::make_shared<platform::QtCamera>());
    EXPECT_EQ(QCoro::waitFor(attempt()), QStringLiteral("没有可用的相机"));
    // Now there is no service to ask at all, and the user must see the same message as with a
    // service that finds no camera.
    platform::Services::remove<platform::Camera>();
    EXPECT_EQ(QCoro::waitFor(attempt()), QStringLiteral("没有可用的相机"));
}

// A camera that "takes" a small picture into the file it is given.
class FakeCameraView : public platform::CameraView {
public:
    using platform::CameraView::CameraView;
    // There is no device to open, so the view is ready for a capture at once.
    void start() override {}
    // NewOnly refuses a file that already exists, so a name used twice ends in an error and does
    // not overwrite the first picture. The file is closed before captured is sent, so its content
    // is complete for whoever reads it then.
    void capture(const QString& path) override {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write("\xFF\xD8\xFF picture") > 0) {
            file.close();
            Q_EMIT captured(path);
        } else {
            Q_EMIT error(QStringLiteral("cannot save ") + path);
        }
    }
};
class FakeCamera : public platform::Camera {
public:
    platform::CameraView* createView(QWidget* parent) override { return new FakeCameraView(parent); }
};

// A picture taken for the background is kept in the app's data folder, where it lasts, each
// under its own name.
TEST_F(ThemeSettings, CameraPictureIsKeptInTheDataFolderUnderItsOwnName) {
    platform::Services::provide<platform::Camera>(std::make_shared<FakeCamera>());
    DesktopImagePicker desktop;
    QStringList taken;
    for (int i = 0; i < 2; ++i) {
        // A new value for each round: it stays empty until the picker has returned, which is what
        // the wait below looks for.
        std::optional<QString> path;
        auto take = [&]() -> QCoro::Task<> { path = co_await desktop.pickImage(ImageSource::camera, page); };
        // The picker waits for the shutter, which the test itself presses, so the task cannot be
        // awaited here.
        platform::fireAndForget(take());
        QPushButton* shutter = nullptr;
        // The picker opens its panel by itself and gives out no pointer to it, so the button is
        // searched for among all widgets by its text and its parent.
        ASSERT_TRUE(WaitUntil([&] {
            for (QWidget* w : QApplication::allWidgets())
                // The shutter of the panel now open (the last one may still wait for deletion).
                if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == QStringLiteral("拍照") && b->isVisible() &&
                                                             b->parentWidget() &&
                                                             b->parentWidget()->objectName() == QStringLiteral("cameraPanel"))
                    shutter = b;
            return shutter != nullptr;
        }));
        shutter->click();
        ASSERT_TRUE(WaitUntil([&] { return path.has_value(); }));
        taken << *path;
    }
    platform::Services::remove<platform::Camera>();
    // The separator at the end keeps a neighbouring folder whose name merely begins the same from
    // matching.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
    for (const QString& path : taken) {
        EXPECT_TRUE(path.startsWith(data)) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    // Two pictures taken within a moment of each other must not share a name, or the second would
    // replace a background in use.
    EXPECT_NE(taken.value(0), taken.value(1));
}

TEST_F(ThemeSettings, ResetRestoresTheDefaults) {
    // Moves one colour away from its default first, since otherwise the comparison after the reset
    // would hold without any reset.
    QCoro::waitFor(provider->updateButtonColor(Qt::green));
    QCoro::waitFor(page->reset());
    EXPECT_EQ(provider->themeSettings(), ThemeSettingsModel::defaultTheme());
    EXPECT_EQ(platform::DialogService::instance().currentSnackBar(), QStringLiteral("已重置为默认主题"));
}

}  // namespace

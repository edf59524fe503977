// The Qt-backed platform services, where they can act without devices or a desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/engine/engine.h"
#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "platform/plugins/qt/qt_services.h"
#include "support/test_env.h"

using namespace platform;

namespace {

// The registry is reached through static calls, so what one test leaves in it is seen by the next.
// Only UrlLauncher is provided here and Share must still give null, which relies on the tests that
// provide Share removing it before they end.
TEST(Services, ProvideGetRemoveByInterface) {
    Services::provide<UrlLauncher>(std::make_shared<QtUrlLauncher>());
    EXPECT_NE(Services::get<UrlLauncher>(), nullptr);
    EXPECT_EQ(Services::get<Share>(), nullptr);
    Services::remove<UrlLauncher>();
    EXPECT_EQ(Services::get<UrlLauncher>(), nullptr);
}

TEST(Services, FactoryMakesTheServiceOnceOnFirstGet) {
    int made = 0;
    // The factory holds a reference to the local counter, so it must not stay registered and unrun
    // after this test returns; the remove at the end also clears the slot for later tests.
    Services::provideFactory<UrlLauncher>([&made] {
        ++made;
        return std::make_shared<QtUrlLauncher>();
    });
    EXPECT_TRUE(Services::isProvided<UrlLauncher>());
    EXPECT_EQ(made, 0) << "asking whether a service is provided made it";
    const auto first = Services::get<UrlLauncher>();
    ASSERT_NE(first, nullptr);
    // The counter alone would not show which object comes back, so the second get is also compared
    // by pointer with the first.
    EXPECT_EQ(Services::get<UrlLauncher>(), first);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(Services::isProvided<UrlLauncher>());
    Services::remove<UrlLauncher>();
    EXPECT_FALSE(Services::isProvided<UrlLauncher>());
    EXPECT_EQ(Services::get<UrlLauncher>(), nullptr);
}

// The counter follows three factories through one slot. The first runs once and gives null, so
// made becomes 1; the second is replaced by provide and the third is dropped by remove, both
// before a get, so made is still 1 at the end.
TEST(Services, FactoryThatFailsIsNotRetriedAndProvideOrRemoveReplaceIt) {
    int made = 0;
    Services::provideFactory<Share>([&made] {
        ++made;
        return std::shared_ptr<Share>();
    });
    EXPECT_EQ(Services::get<Share>(), nullptr);
    // The second get must return the remembered null. A registry that took null to mean "not made
    // yet" would run the factory again and bring the counter to 2.
    EXPECT_EQ(Services::get<Share>(), nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(Services::isProvided<Share>()) << "a factory that made nothing still counts as provided";

    Services::provideFactory<Share>([&made] {
        ++made;
        return std::make_shared<QtShare>();
    });
    // The pending factory would make a QtShare too, so only comparing with this very pointer tells
    // the given object from a made one.
    const auto given = std::make_shared<QtShare>();
    Services::provide<Share>(given);
    EXPECT_EQ(Services::get<Share>(), given);
    EXPECT_EQ(made, 1);

    Services::provideFactory<Share>([&made] {
        ++made;
        return std::make_shared<QtShare>();
    });
    Services::remove<Share>();
    EXPECT_EQ(Services::get<Share>(), nullptr);
    EXPECT_EQ(made, 1);
}

TEST(FileSelector, FiltersBecomeDialogNameFilters) {
    // The three entries cover a plain extension, one with a leading dot that must not become
    // "*..png", and an empty label with no extensions, which turns into the match-all entry "*
    // (*)". Entries are joined with ";;", the separator Qt file dialogs expect.
    EXPECT_EQ(QtFileSelector::nameFilters({{"PDF", {"pdf"}}, {"Images", {".png", "jpg"}}, {"", {}}}),
              QStringLiteral("PDF (*.pdf);;Images (*.png *.jpg);;* (*)"));
    EXPECT_EQ(QtFileSelector::nameFilters({}), QString());
}

struct LaunchCase {
    const char* url;
    // The expected answer of canLaunch for this address.
    bool launchable;
};

class UrlLauncherCanLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(UrlLauncherCanLaunch, AcceptsOnlyAddressesTheDesktopOpensSafely) {
    EXPECT_EQ(QtUrlLauncher().canLaunch(QUrl(QString::fromUtf8(GetParam().url))), GetParam().launchable) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlLauncherCanLaunch,
                         testing::Values(LaunchCase{"https://apps.example.com/app/123", true},
                                         LaunchCase{"http://example.com", true}, LaunchCase{"mailto:a@b.c", true},
                                         LaunchCase{"tel:+861234", true}, LaunchCase{"file:///tmp/x.pdf", true},
                                         LaunchCase{"https://", false}, LaunchCase{"example.com/x", false},
                                         LaunchCase{"", false}, LaunchCase{"javascript:alert(1)", false},
                                         LaunchCase{"smb://host/share", false}));

TEST(Share, TextGoesToTheClipboard) {
    QtShare share;
    EXPECT_EQ(share.shareText(QStringLiteral("\u5b66\u4e60 words")), Share::Result::Copied);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\u5b66\u4e60 words"));
    // An empty text is answered with Unavailable instead of Copied, so a caller can tell that
    // nothing was shared.
    EXPECT_EQ(share.shareText(QString()), Share::Result::Unavailable);
}

TEST(Share, FilesGoToTheClipboardAsUrlsAndMissingOnesAreLeftOut) {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("a.mp3"));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    // Closing flushes the byte and releases the file before shareFiles looks for it.
    f.close();
    QtShare share;
    // With every path missing the result is Unavailable; one existing path among missing ones is
    // enough for Copied, and then only that one reaches the clipboard.
    EXPECT_EQ(share.shareFiles({dir.filePath(QStringLiteral("missing.mp3"))}), Share::Result::Unavailable);
    EXPECT_EQ(share.shareFiles({existing, dir.filePath(QStringLiteral("missing.mp3"))}), Share::Result::Copied);
    // The clipboard owns this object, and the pointer may become invalid once the clipboard's
    // contents change, so it is read before anything else is copied.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->urls(), QList<QUrl>{QUrl::fromLocalFile(existing)});
}

TEST(SpeechRecognition, UnavailableSaysWhyAndDoesNotListen) {
    UnavailableSpeechRecognition recognition;
    // The spies must be connected before listen is called, because a signal emitted earlier would
    // not be counted.
    QSignalSpy errors(&recognition, &SpeechRecognition::error);
    QSignalSpy results(&recognition, &SpeechRecognition::result);
    EXPECT_FALSE(recognition.available());
    EXPECT_FALSE(recognition.unavailableReason().isEmpty());
    EXPECT_FALSE(recognition.listen({}));
    EXPECT_FALSE(recognition.isListening());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(results.count(), 0);
}

// No event loop runs between the calls and the count, so both errors have to be emitted from
// within playFile and playAsset themselves. One source is an absolute path that does not exist,
// the other an asset name that climbs out of its folder.
TEST(AudioPlayer, MissingSourceReportsAnErrorAndStaysStopped) {
    QtAudioPlayer player;
    QSignalSpy errors(&player, &AudioPlayer::error);
    player.playFile(QStringLiteral("/nonexistent/a.mp3"));
    player.playAsset(QStringLiteral("../outside.mp3"));
    EXPECT_EQ(errors.count(), 2);
    EXPECT_EQ(player.state(), AudioPlayer::State::Stopped);
    player.resume();  // nothing to resume
    EXPECT_EQ(player.state(), AudioPlayer::State::Stopped);
}

TEST(Camera, WithoutAVideoDeviceThereIsNoView) {
    // Device nodes are neither regular files nor folders, so QDir lists them only with the System
    // filter. Where /dev has no match the list is empty and the test goes on.
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_EQ(QtCamera().createView(), nullptr);
}

TEST(Permissions, StorageAndNotificationsAreGrantedOnTheDesktop) {
    QtPermissions permissions;
    EXPECT_EQ(permissions.status(PermissionKind::Storage), PermissionStatus::Granted);
    EXPECT_EQ(permissions.status(PermissionKind::Notification), PermissionStatus::Granted);
}

TEST(WindowManager, ActsOnTheEngineHostWindowAndIgnoresCallsWithoutOne) {
    // The manager is made before any engine exists and is used unchanged afterwards, so it has to
    // look up the host window at each call rather than once in its constructor.
    QtWindowManager manager;
    manager.setTitle(QStringLiteral("no window"));  // no engine yet: nothing happens
    EXPECT_EQ(manager.title(), QString());
    EXPECT_FALSE(manager.isVisible());

    Engine engine(EngineProject{});
    QWidget window;
    engine.setHostWindow(&window);
    manager.setTitle(QStringLiteral("\u5b66\u4e60"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("\u5b66\u4e60"));
    manager.setMinimumSize(QSize(400, 300));
    manager.setSize(QSize(200, 100));
    EXPECT_EQ(manager.size(), QSize(400, 300)) << "a size below the minimum is raised to it";
    manager.setSize(QSize(800, 600));
    EXPECT_EQ(manager.size(), QSize(800, 600));
    // The position is read back while the window is still hidden, before show gives the desktop a
    // chance to place it elsewhere.
    manager.setPosition(QPoint(30, 40));
    EXPECT_EQ(manager.position(), QPoint(30, 40));
    manager.show();
    EXPECT_TRUE(manager.isVisible());
    manager.center();
    const QRect available = window.screen()->availableGeometry();
    // The centre of an integer rectangle is rounded, so the two centres may differ by one pixel.
    // The frame geometry is used because it includes the title bar and borders.
    EXPECT_LE(std::abs(window.frameGeometry().center().x() - available.center().x()), 1);
    manager.hide();
    EXPECT_FALSE(manager.isVisible());
}

}  // namespace

namespace {

// Needs the desktop's speech service with a sound output (the test session provides both);
// skipped where speech never reaches an end.
TEST(TextToSpeech, InterruptedUtteranceIsNotFinishedAndTheNewOneIs) {
    QtTextToSpeech tts;
    if (!tts.isAvailable()) GTEST_SKIP() << tts.unavailableReason().toStdString();
    int finished = 0;
    QObject::connect(&tts, &TextToSpeech::finished, [&] { ++finished; });
    // A short trial utterance shows whether this machine ever reports an end. Without it, the
    // checks below could not tell a wrong count from a silent service.
    tts.speak(QStringLiteral("ok"));
    if (!ferrolux_test::WaitUntil([&] { return finished == 1; }, 30000)) {
        tts.stop();
        GTEST_SKIP() << "the speech service produces no sound here";
    }

    finished = 0;
    tts.speak(QStringLiteral("one two three four five six seven eight nine ten"));
    // The new text must arrive while the old one is really being spoken; otherwise nothing would
    // be interrupted.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return tts.state() == TextToSpeech::State::Speaking; }, 15000));
    tts.speak(QStringLiteral("hello"));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return finished > 0; }, 15000));
    // The condition is never true, so this waits out its whole time and lets a late finished
    // signal arrive. If the interrupted utterance counted too, finished would reach 2.
    ferrolux_test::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(finished, 1);

    finished = 0;
    tts.speak(QStringLiteral("one two three four five six seven eight nine ten"));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return tts.state() == TextToSpeech::State::Speaking; }, 15000));
    tts.stop();
    // Ready alone does not prove that no finished signal follows, so the count is read only after
    // a further wait.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return tts.state() == TextToSpeech::State::Ready; }, 15000));
    ferrolux_test::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(finished, 0) << "a stopped utterance counted as finished";
}

}  // namespace

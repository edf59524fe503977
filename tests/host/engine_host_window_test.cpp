// The main window in this process, on the offscreen platform, running a stand-in
// application library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChildEvent>
#include <QDir>
#include <QTimer>
#include <optional>

#include "host/engine_host_window.h"
#include "host/plugin_registrant.h"
#include "platform/channel/method_channel.h"
#include "platform/engine/services.h"
#include "platform/plugins/audio_playback.h"
#include "platform/plugins/audio_recorder.h"
#include "platform/plugins/camera.h"
#include "platform/plugins/permissions.h"
#include "platform/plugins/printing.h"
#include "platform/plugins/text_to_speech.h"
#include "platform/plugins/video_player.h"
#include "support/rendered_text.h"
#include "support/test_env.h"

#include <QTest>
#include <algorithm>

namespace {

// Builds the engine's start settings so that tests differ only in the application library they
// name. The assets folder comes from the build directory, and the arguments hold one plain and one
// non-ASCII entry, so that the start test can see both arrive whole.
platform::EngineProject ProjectWith(const QString& library) {
    platform::EngineProject project;
    const QString data = QDir(ferrolux_test::BuildDir()).filePath(QStringLiteral("data"));
    project.assetsPath = QDir(data).filePath(QStringLiteral("assets"));
    project.aotLibraryPath = library;
    project.entrypointArguments = {"--flag", "\xe5\xad\xa6"};
    return project;
}

// Turns a bare fixture name into its path under the build directory: "probe_app" becomes
// tests/fixtures/probe_app.so there. Whether the file exists is not looked at here.
QString Fixture(const char* name) {
    return QDir(ferrolux_test::BuildDir()).filePath(QStringLiteral("tests/fixtures/%1.so").arg(QLatin1String(name)));
}

// Records how many plug-ins were registered when the engine's view joined the window.
class ObservedHostWindow : public EngineHostWindow {
public:
    using EngineHostWindow::EngineHostWindow;
    // Stays at -1 until the view is seen joining, so "never seen" differs from 0, which would mean
    // the view came before the plug-ins.
    int pluginsWhenViewEmbedded = -1;

protected:
    // Looks at each event before the base class does and takes the count at the moment the view
    // becomes a child. Children can arrive before there is a controller or an engine, hence the
    // two null checks. The class is matched by name through Qt's meta-object, which works only
    // once the child is fully constructed: one that takes its parent in its own constructor is not
    // yet recognisable when ChildAdded is sent.
    bool HandleWindowMessage(QEvent* event) override {
        if (event->type() == QEvent::ChildAdded && viewController() && viewController()->engine()) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->inherits("platform::EngineView"))
                pluginsWhenViewEmbedded = static_cast<int>(viewController()->engine()->registeredPlugins().size());
        }
        // Passed on in every case, so that observing does not change how the window behaves.
        return EngineHostWindow::HandleWindowMessage(event);
    }
};

// Our own names for the roles, in the fixed order.
const QStringList kPluginOrder = {
    "ferrolux.audio_playback", "ferrolux.connectivity",   "ferrolux.file_selection",     "ferrolux.sdk_core",
    "ferrolux.text_to_speech", "ferrolux.permissions",    "ferrolux.printing",           "ferrolux.audio_recording",
    "ferrolux.screen_info",    "ferrolux.sharing",        "ferrolux.speech_recognition", "ferrolux.url_launching",
    "ferrolux.video_playback", "ferrolux.window_management"};

// Compares the whole list at once, so a missing, extra or swapped entry in the table fails the
// test.
TEST(EngineHostWindow, PluginTableHasTheFixedOrder) {
    QStringList names;
    for (const PluginEntry& p : EnginePlugins()) names << QString::fromLatin1(p.registrationName);
    EXPECT_EQ(names, kPluginOrder);
}

// Follows one start from creation to the first frame. The checks up to the wait read what creation
// alone has left behind; those after it need the event loop to have run.
TEST(EngineHostWindow, StartsTheApplicationAfterPluginsViewAndChannelAndShowsOnFirstFrame) {
    ObservedHostWindow window(ProjectWith(Fixture("probe_app")));
    ASSERT_TRUE(window.CreateNativeWindow(QStringLiteral("Miravel AI Study helper"), QPoint(10, 10), QSize(1280, 720)))
        << window.error().toStdString();
    ASSERT_NE(window.window(), nullptr);
    // Has to come before anything that processes events, since from then on the first frame may
    // already have shown the window.
    EXPECT_FALSE(window.window()->isVisible()) << "shown before the first frame";

    // Every plug-in was registered before the view joined the window.
    EXPECT_EQ(window.pluginsWhenViewEmbedded, kPluginOrder.size());

    QWidget* root = window.window()->findChild<QWidget*>(QStringLiteral("probeRoot"));
    // An ASSERT, because the lines below read properties through this pointer.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("pluginsAtEntry").toStringList(), kPluginOrder);
    EXPECT_TRUE(root->property("servicesAtEntry").toBool());
    EXPECT_TRUE(root->property("viewEmbeddedAtEntry").toBool());
    EXPECT_TRUE(root->property("visionChannelAtEntry").toBool());
    // ProjectWith passes the second argument as the UTF-8 bytes e5 ad a6; read back it must be the
    // single character U+5B66, not three separate ones.
    EXPECT_EQ(root->property("argsAtEntry").toStringList(), (QStringList{"--flag", QStringLiteral("\u5b66")}));
    EXPECT_TRUE(root->property("argvTerminated").toBool());

    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return window.window()->isVisible(); }));
    EXPECT_FALSE(window.window()->isMinimized());
    EXPECT_FALSE(window.window()->isMaximized());
    EXPECT_EQ(window.window()->windowTitle(),
              QStringLiteral("Miravel AI Study helper"));

    // The engine's view fills the client area, also after a resize.
    QWidget* view = window.viewController()->view();
    // The view's geometry is in its parent's coordinates and rect() starts at (0, 0), so equality
    // means that the view sits at the window's corner and has its full size.
    EXPECT_EQ(view->geometry(), window.window()->rect());
    window.window()->resize(900, 500);
    // Lets any layout work that the resize has queued run before the two rectangles are compared
    // again.
    QApplication::processEvents();
    EXPECT_EQ(view->geometry(), window.window()->rect());
}

// Calls the host's handler from the other end: a second channel object with the same name on the
// same messenger sends a method the host does not know.
TEST(EngineHostWindow, VisionChannelAnswersUnknownMethodsAsNotImplemented) {
    EngineHostWindow window(ProjectWith(Fixture("probe_app")));
    ASSERT_TRUE(window.CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(640, 480)));
    platform::MethodChannel channel(window.viewController()->engine()->messenger(), EngineHostWindow::kVisionChannel);
    // Empty until the callback has run, which keeps "no answer yet" apart from every kind of
    // answer.
    std::optional<platform::MethodReply> reply;
    channel.invokeMethod("noSuchMethod", {}, [&](const platform::MethodReply& r) { reply = r; });
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->kind, platform::MethodReply::Kind::NotImplemented);
}

// Runs a real event loop, closes the window from inside it, and then checks both the loop's exit
// code and that the engine and its services are gone, although the host window object itself is
// still alive.
TEST(EngineHostWindow, ClosingEndsTheLoopWithZeroAndReleasesTheEngine) {
    EngineHostWindow window(ProjectWith(Fixture("probe_app")));
    ASSERT_TRUE(window.CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(640, 480)));
    window.SetQuitOnClose(true);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return window.window() && window.window()->isVisible(); }));
    // Without this the null expected from the same call at the end would prove nothing, as the
    // service might never have been there.
    ASSERT_NE(platform::Services::get<platform::AudioPlayback>(), nullptr);

    // The zero timer fires only once exec() is running. A quit asked for before the loop starts
    // has no effect, so closing directly here could leave exec() waiting.
    QTimer::singleShot(0, window.window(), [&] { window.window()->close(); });
    QTimer guard;  // against a hang
    guard.setSingleShot(true);
    // 99 cannot be mistaken for the expected 0: if closing does not end the loop within 5 seconds,
    // exec() returns 99 and the check fails instead of the test hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // The local window object outlives the loop, so these nulls come from the closing itself and
    // not from its destructor.
    EXPECT_EQ(window.viewController(), nullptr);
    EXPECT_EQ(platform::Engine::current(), nullptr);
    EXPECT_EQ(platform::Services::get<platform::AudioPlayback>(), nullptr);
}

// Speech, printing, sound, video, the camera and the device permissions come from their own
// library, loaded when the application first asks.
TEST(EngineHostWindow, SpeechPrintingAndMediaAreMadeOnFirstUse) {
    EngineHostWindow window(ProjectWith(Fixture("probe_app")));
    ASSERT_TRUE(window.CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(640, 480)));
    const auto speech = platform::Services::get<platform::TextToSpeech>();
    ASSERT_NE(speech, nullptr);
    // The class is named as text, so the test depends on the interface only and not on the header
    // of the class behind it.
    EXPECT_TRUE(speech->inherits("platform::QtTextToSpeech"));
    // A second request must give the same object, not make another one.
    EXPECT_EQ(platform::Services::get<platform::TextToSpeech>(), speech);
    EXPECT_NE(platform::Services::get<platform::Printing>(), nullptr);

    const auto playback = platform::Services::get<platform::AudioPlayback>();
    ASSERT_NE(playback, nullptr);
    // The caller owns the player it gets. Declared after the window, it is destroyed before it,
    // while the engine still exists; the same holds for the video view below.
    std::unique_ptr<platform::AudioPlayer> player(playback->createPlayer());
    EXPECT_TRUE(player->inherits("platform::QtAudioPlayer"));
    const auto recorder = platform::Services::get<platform::AudioRecorder>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->inherits("platform::QtAudioRecorder"));
    EXPECT_EQ(platform::Services::get<platform::AudioRecorder>(), recorder);
    const auto video = platform::Services::get<platform::VideoPlayer>();
    ASSERT_NE(video, nullptr);
    std::unique_ptr<platform::VideoPlayerView> view(video->createView());
    EXPECT_NE(view, nullptr);
    const auto permissions = platform::Services::get<platform::Permissions>();
    ASSERT_NE(permissions, nullptr);
    EXPECT_EQ(permissions->status(platform::PermissionKind::Storage), platform::PermissionStatus::Granted);
    EXPECT_NE(platform::Services::get<platform::Camera>(), nullptr);
}

// The library is there, but its entry point gives no view. Creation must then report failure and
// leave a text in error(), whose wording the process test checks.
TEST(EngineHostWindow, EntryPointWithoutViewFailsCreation) {
    EngineHostWindow window(ProjectWith(Fixture("noview_app")));
    EXPECT_FALSE(window.CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(640, 480)));
    EXPECT_FALSE(window.error().isEmpty());
}

// The path does not exist, so creation fails at the library itself, and the message has to say so.
TEST(EngineHostWindow, MissingLibraryFailsCreation) {
    EngineHostWindow window(ProjectWith(QStringLiteral("/nonexistent/app.so")));
    EXPECT_FALSE(window.CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(640, 480)));
    EXPECT_TRUE(window.error().contains(QLatin1String("not found")));
}

}  // namespace

namespace {

// Sends the window the event Qt uses for a changed application font and counts the engine's
// signal, then checks that an ordinary widget font change is not counted.
TEST(EngineHostWindow, DesktopFontChangeReloadsFontsOnceAndStillReachesTheWindow) {
    EngineHostWindow window(ProjectWith(Fixture("probe_app")));
    ASSERT_TRUE(window.CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(640, 480)));
    int reloads = 0;
    QObject::connect(window.viewController()->engine(), &platform::Engine::fontsReloaded, [&] { ++reloads; });
    QEvent change(QEvent::ApplicationFontChange);
    QApplication::sendEvent(window.window(), &change);
    // Runs what the event may have queued, so that a second, delayed reload would be counted too.
    QApplication::processEvents();
    EXPECT_EQ(reloads, 1);
    // The window still handles the event itself (the view keeps filling it).
    EXPECT_EQ(window.viewController()->view()->geometry(), window.window()->rect());

    // A font the application gives its own widgets is not a change of the desktop's fonts.
    reloads = 0;
    // setFont() on a widget sends FontChange, a different event type from ApplicationFontChange.
    // The size is raised by 3 so that the font really differs from the present one.
    QFont f = window.window()->font();
    f.setPointSize(f.pointSize() + 3);
    window.window()->setFont(f);
    QApplication::processEvents();
    EXPECT_EQ(reloads, 0);
}

}  // namespace

// ---- the text-recognition channel, with the real engine --------------------------------------

namespace {

using platform::EncodableMap;
using platform::EncodableValue;
using platform::MethodReply;

// Copies the bytes into the vector type that the channel's values use for byte arrays. A literal
// such as "x" becomes a QByteArray first and so goes in without its terminating zero.
std::vector<uint8_t> Bytes(const QByteArray& b) { return {b.begin(), b.end()}; }

// Gives each test its own window with a running engine, and a client channel that talks to the
// host's handler through that engine's messenger. Send() returns at once, while Call() waits for
// the first answer.
class VisionChannel : public testing::Test {
protected:
    void SetUp() override {
        _window = std::make_unique<EngineHostWindow>(ProjectWith(Fixture("probe_app")));
        ASSERT_TRUE(_window->CreateNativeWindow(QStringLiteral("t"), QPoint(10, 10), QSize(640, 480)));
        // Made only after the window has been created, since the messenger is reached through the
        // controller's engine.
        _channel.emplace(_window->viewController()->engine()->messenger(), EngineHostWindow::kVisionChannel);
    }
    // Sends the call; the replies it gets are gathered in the returned list.
    std::shared_ptr<std::vector<MethodReply>> Send(const std::string& method, const EncodableValue& arguments) {
        // The list is shared between the caller and the callback, so an answer that comes late
        // still has a live place to go. It is a list and not a single value so that a second
        // answer shows up.
        auto replies = std::make_shared<std::vector<MethodReply>>();
        _channel->invokeMethod(method, arguments, [replies](const MethodReply& r) { replies->push_back(r); });
        return replies;
    }
    // Waits up to 60 seconds, as recognition can be slow. On a timeout the test is marked as
    // failed and an empty reply is returned, because front() on an empty list would be undefined.
    MethodReply Call(const std::string& method, const EncodableValue& arguments) {
        auto replies = Send(method, arguments);
        EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return !replies->empty(); }, 60000));
        return replies->empty() ? MethodReply{} : replies->front();
    }
    static EncodableValue ImageArgument(const QByteArray& png) { return EncodableMap{{"image", Bytes(png)}}; }

    // Declared before the channel and so destroyed after it: the channel uses the messenger of
    // this window's engine.
    std::unique_ptr<EngineHostWindow> _window;
    std::optional<platform::MethodChannel> _channel;
};

}  // namespace

// The names differ from the known one in the case of one letter, in all letters, by one extra
// character, or are empty. Each call carries an image argument of the right type, so the name
// alone decides the answer.
TEST_F(VisionChannel, OnlyTheExactMethodNameIsKnown) {
    for (const char* name : {"ExtractTextFromImage", "extracttextfromimage", "extractTextFromImage2", ""})
        EXPECT_EQ(Call(name, ImageArgument("x")).kind, MethodReply::Kind::NotImplemented) << name;
}

// Goes from no arguments at all to an image of the wrong type. The list of integers holds values
// that would each fit a byte, yet it is still not a byte array and must be refused.
TEST_F(VisionChannel, ArgumentsWithoutAByteArrayImageAreInvalid) {
    const struct {
        const char* name;
        EncodableValue arguments;
    } cases[] = {
        {"no arguments", EncodableValue()},
        {"a list", EncodableValue(platform::EncodableList{EncodableValue(1)})},
        {"no image key", EncodableValue(EncodableMap{{"picture", Bytes("x")}})},
        {"image as a list of integers", EncodableValue(EncodableMap{{"image", platform::EncodableList{137, 80, 78, 71}}})},
        {"image as text", EncodableValue(EncodableMap{{"image", "iVBORw0KGgo="}})},
    };
    for (const auto& c : cases) {
        const MethodReply r = Call("extractTextFromImage", c.arguments);
        // Stops at the first case with another kind of reply, since its error code and message
        // would mean nothing; the case name tells which one it was.
        ASSERT_EQ(r.kind, MethodReply::Kind::Error) << c.name;
        EXPECT_EQ(r.errorCode, "INVALID_ARGUMENTS") << c.name;
        EXPECT_EQ(r.errorMessage, "Invalid arguments for extractTextFromImage") << c.name;
    }
}

// Covers the two outcomes once the arguments are accepted. The extra key "other" must not get in
// the way, and two rendered lines come back joined by a single newline with none at the end.
TEST_F(VisionChannel, AnswersTheRecognisedLinesOrTheDecodeError) {
    EncodableMap withExtraKey{{"image", Bytes(ferrolux_test::PngBytes(ferrolux_test::RenderTextImage(
                                            {QStringLiteral("Good morning"), QStringLiteral("早上好")})))},
                              {"other", 1}};
    const MethodReply read = Call("extractTextFromImage", withExtraKey);
    ASSERT_EQ(read.kind, MethodReply::Kind::Success) << read.errorCode;
    EXPECT_EQ(read.value.as<std::string>(), "Good morning\n早上好");

    // This text is a proper byte array, so it passes the argument check and fails only when it is
    // decoded as a picture.
    const MethodReply garbage = Call("extractTextFromImage", ImageArgument("no picture here"));
    ASSERT_EQ(garbage.kind, MethodReply::Kind::Error);
    EXPECT_EQ(garbage.errorCode, "IMAGE_DECODE_ERROR");
    EXPECT_EQ(garbage.errorMessage, "Failed to decode image");
}

// Sends five calls without waiting in between. The answers may come in any order, as each call has
// its own list at the index of its word.
TEST_F(VisionChannel, ConcurrentCallsAreEachAnsweredOnce) {
    const QStringList words{"apple", "river", "garden", "window", "yellow"};
    std::vector<std::shared_ptr<std::vector<MethodReply>>> replies;
    for (const QString& w : words)
        replies.push_back(Send("extractTextFromImage", ImageArgument(ferrolux_test::PngBytes(ferrolux_test::RenderTextImage({w})))));
    // Goes on when each list has at least one answer; the 60 seconds are for all five together.
    ASSERT_TRUE(ferrolux_test::WaitUntil(
        [&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return !r->empty(); }); }, 60000));
    QTest::qWait(200);  // a second answer would have arrived by now
    for (int i = 0; i < words.size(); ++i) {
        // Exactly one answer is needed before front() is read. Comparing it with the word at the
        // same index shows that no two calls had their answers mixed up.
        ASSERT_EQ(replies[i]->size(), 1u) << i;
        EXPECT_EQ(replies[i]->front().value.as<std::string>(), words[i].toStdString());
    }
}

// Closes the window with a call still under way. The local list stays alive throughout, so an
// answer that did get through would be seen.
TEST_F(VisionChannel, AnAnswerAfterTheWindowHasClosedIsDropped) {
    auto replies = Send("extractTextFromImage", ImageArgument(ferrolux_test::PngBytes(ferrolux_test::RenderTextImage({"late"}))));
    // The channel goes first because it works on the messenger of the engine that the next line
    // destroys.
    _channel.reset();
    _window.reset();  // the recogniser finishes the call, and its answer finds no engine
    // Keeps the event loop running while it waits, so a late answer would have its chance to be
    // delivered.
    QTest::qWait(300);
    EXPECT_TRUE(replies->empty());
}

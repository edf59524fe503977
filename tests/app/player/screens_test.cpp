// Pictures of the translation page, the audio list, the full-screen player and a demo video
// on a real screen, for a person to look at. Runs only when FERROLUX_SCREENSHOT_DIR names a
// folder (under Xvfb: QT_QPA_PLATFORM=xcb xvfb-run ...); otherwise skipped.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "services/api_cache_service.h"
#include "services/demo_service.h"
#include "store/global_store.h"
#include "support/app_services.h"
#include "support/devserver_instance.h"
#include "support/one_server.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/demo/demo_video_player_page.h"
#include "view/player/audio_list_page.h"
#include "view/player/full_player_page.h"
#include "view/translate_ai/translate_page.h"

namespace {

using ferrolux_test::WaitUntil;

// Waits a little so that the window can finish painting, then saves it as a PNG in the folder
// named by the environment, which is created if needed.
void shoot(QWidget* window, const QString& name) {
    QTest::qWait(400);
    const QString dir = qEnvironmentVariable("FERROLUX_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    QPixmap picture = window->screen()->grabWindow(window->winId());
    // Grabbing from the screen can give an empty picture on some platforms. The window is then
    // rendered by Qt itself.
    if (picture.isNull()) picture = window->grab();
    // A failed save marks the test as failed but returns from this helper alone, so the remaining
    // pictures are still taken.
    ASSERT_TRUE(picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

TEST(Screens, TranslateAudioListPlayerAndDemo) {
    // Asked before the devserver is started, so a normal test run pays nothing for this test.
    if (qEnvironmentVariableIsEmpty("FERROLUX_SCREENSHOT_DIR")) GTEST_SKIP() << "Skipped: FERROLUX_SCREENSHOT_DIR is not set";
    std::unique_ptr<ferrolux_test::DevserverInstance> server;
    ferrolux_test::StartAppWithServer(server, QStringLiteral("shots"));
    ferrolux_test::UseOnlyServer(*server);
    UserTools::instance()->setPublishGradeId(1);
    GlobalStore::getInstance().gradeList = {IdNameModel(1, QStringLiteral("一年级"))};
    // The real Qt backends are used here, so the player and the video page show their playing
    // state.
    platform::Services::provide<platform::AudioPlayback>(std::make_shared<platform::QtAudioPlayback>());
    platform::Services::provide<platform::VideoPlayer>(std::make_shared<platform::QtVideoPlayer>());

    QWidget window;
    window.resize(520, 860);
    // The navigator is a child of the window and is destroyed together with it.
    auto* navigator = new platform::Navigator(&window);
    navigator->resize(window.size());
    platform::DialogService::instance().install(&window);
    window.show();

    auto* translate = new TranslatePage();
    // Opened without a transition, so the picture cannot catch the page halfway in.
    navigator->open(translate, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    translate->sourceField()->setPlainText(QStringLiteral("春眠不觉晓，处处闻啼鸟。"));
    translate->findChild<QPushButton*>(QStringLiteral("translateButton"))->click();
    // The click just starts the request. The picture has to wait for the text that comes back.
    ASSERT_TRUE(WaitUntil([&] { return !translate->translation().isEmpty(); }, 15000));
    shoot(&window, QStringLiteral("translate"));

    auto* list = new AudioListPage(QStringLiteral("一年级,语文,有声课本;一年级,英语,有声课本"));
    bool loaded = false;
    QObject::connect(list, &AudioListPage::loaded, [&] { loaded = true; });
    navigator->open(list, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    ASSERT_TRUE(WaitUntil([&] { return loaded; }, 15000));
    shoot(&window, QStringLiteral("audio_list"));

    list->_openPlayer(4);
    // The list opens the player in its own way, so a transition may be running. It must end before
    // the picture is taken.
    ASSERT_TRUE(WaitUntil([&] { return !navigator->isAnimating(); }, 15000));
    auto* player = qobject_cast<FullPlayerPage*>(navigator->top());
    ASSERT_NE(player, nullptr);
    // The result is not checked: on a machine where no sound starts, the page is still worth a
    // picture.
    WaitUntil([&] { return player->isPlaying(); }, 10000);
    QTest::qWait(1200);
    shoot(&window, QStringLiteral("player"));
    player->_close();
    // Gives the closing page time to leave before the next one is opened on the same navigator.
    QTest::qWait(500);

    const QList<DemoVideo> demos = QCoro::waitFor(DemoService::loadIntroDemos());
    ASSERT_FALSE(demos.isEmpty());
    auto* demo = new DemoVideoPlayerPage(demos.first());
    navigator->open(demo, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    // As with the player, a video that is still loading does not fail the test; the picture then
    // shows that state.
    WaitUntil([&] { return !demo->isLoading(); }, 10000);
    QTest::qWait(1500);
    shoot(&window, QStringLiteral("demo_video"));
    // The services are shared by the whole program, so the real backends are taken out again
    // before other tests run.
    platform::Services::remove<platform::AudioPlayback>();
    platform::Services::remove<platform::VideoPlayer>();
}

}  // namespace

// Pictures of the account pages against the devserver, for looking at them: written only
// when FERROLUX_SHOTS_DIR names a folder (run under a real X display for real fonts).
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "config/app_config.h"
#include "network_fixture.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "view/auth/auth_widget.h"
#include "view/common/common_web_view.h"
#include "view/mine/fav_list.h"
#include "view/mine/mine_info_page.h"
#include "view/mine/mine_page.h"
#include "view/mine/mywork_list.h"
#include "view/mine/setting_page.h"
#include "view/mine/statistics_page.h"

using namespace network_test;

namespace {

using AccountScreens = NetworkTest;

// One navigator serves the whole run: shoot swaps its page, waits and saves a grab, while dialogs
// are opened, grabbed and dismissed by hand in between. The checks cover only that the pictures
// could be saved, not what they show.
TEST_F(AccountScreens, PagesAreDrawnWithTheirContent) {
    const QString dir = qEnvironmentVariable("FERROLUX_SHOTS_DIR");
    // GTEST_SKIP returns from the test, so a run without the variable creates neither a folder nor
    // a widget.
    if (dir.isEmpty()) GTEST_SKIP() << "FERROLUX_SHOTS_DIR is not set";
    QDir().mkpath(dir);
    platform::Navigator navigator;
    navigator.resize(480, 820);
    platform::DialogService::instance().install(&navigator);
    navigator.show();
    // qWait keeps the event loop turning for a fixed time, so replies and pictures can arrive; one
    // that takes longer is missing from the shot. A failed save marks the test as failed but the
    // remaining pages are still taken.
    auto shoot = [&](QWidget* page, const QString& name, int waitMs = 1200) {
        navigator.replaceAll(page);
        QTest::qWait(waitMs);
        EXPECT_TRUE(navigator.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    };
    // Both logged-out pages have to come before logIn, since the pages after it are drawn for
    // account 21001.
    shoot(new MinePage(), QStringLiteral("mine-logged-out"), 600);
    shoot(new AuthWidget(), QStringLiteral("login"), 300);
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    auto* mine = new MinePage();
    shoot(mine, QStringLiteral("mine"));
    // The card this click opens is grabbed and then dismissed without a press on any of its
    // buttons.
    QTest::mouseClick(mine->findChild<QPushButton*>(QStringLiteral("mineLogout")), Qt::LeftButton);
    QTest::qWait(400);
    EXPECT_TRUE(navigator.grab().save(dir + QStringLiteral("/account-card.png")));
    platform::DialogService::instance().dismiss();
    shoot(new CommonWebView(s1().baseUrl() + QStringLiteral("/tarnwickapp/norvask_yinsi.html"), QStringLiteral("隐私政策")),
          QStringLiteral("privacy"));
    shoot(new MineInfoPage(), QStringLiteral("personal-information"));
    shoot(new MyworkListPage(), QStringLiteral("my-works"), 1500);
    shoot(new FavListPage(), QStringLiteral("favourites"));
    auto* settings = new SettingPage();
    shoot(settings, QStringLiteral("settings"), 300);
    settings->showInfoDialog();
    QTest::qWait(400);
    EXPECT_TRUE(navigator.grab().save(dir + QStringLiteral("/settings-info.png")));
    platform::DialogService::instance().dismiss();
    // The earlier page of works has been replaced in the navigator, so the category dialogs need a
    // new one that is on show.
    auto* works = new MyworkListPage();
    shoot(works, QStringLiteral("my-works-2"), 1200);
    works->showAddDialog();
    QTest::qWait(400);
    EXPECT_TRUE(navigator.grab().save(dir + QStringLiteral("/category-add.png")));
    platform::DialogService::instance().dismiss();
    works->showAllCates();
    QTest::qWait(400);
    EXPECT_TRUE(navigator.grab().save(dir + QStringLiteral("/category-panel.png")));
    platform::DialogService::instance().dismiss();
    // A work with an author other than the account turns the page into a foreign one, which has
    // the block panel.
    AllWork lily;
    lily.userId = 2;
    lily.userName = QStringLiteral("lily");
    auto* foreign = new MyworkListPage(lily);
    shoot(foreign, QStringLiteral("foreign-works"), 1200);
    foreign->showBlockPanel();
    QTest::qWait(400);
    EXPECT_TRUE(navigator.grab().save(dir + QStringLiteral("/block-panel.png")));
    platform::DialogService::instance().dismiss();
    shoot(new StatisticsPage(), QStringLiteral("statistics"));
}

}  // namespace

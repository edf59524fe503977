// The account area against the devserver: login, the Mine record after a logout, personal
// information, favourites, my works, account deletion and the settings information.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>

#include "config/app_config.h"
#include "generated/l10n.h"
#include "network/base/api.h"
#include "network_fixture.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "platform/prefs/preferences.h"
#include "platform/refresh/refresh_list.h"
#include "platform/widgets/lottie_view.h"
#include "platform/widgets/staggered_grid.h"
#include "store/mine/auth.h"
#include "store/mine/mine.h"
#include "store/mine/mine_info.h"
#include "store/mine/setting.h"
#include "tools/user_tools.h"
#include "support/test_env.h"
#include "view/common/common_web_view.h"
#include "view/home/widget/work_cell.h"
#include "widget/network_image_view.h"
#include "view/home/work_list.h"
#include "view/mine/mine_page.h"
#include "view/mine/fav_list.h"
#include "view/mine/mywork_list.h"
#include "view/mine/widget/cate_dialogs.h"

using namespace network_test;
using Json = nlohmann::ordered_json;

namespace {

QString toast() { return platform::DialogService::instance().currentToast(); }
// toPercentEncoding encodes "/" as well, so a password with a slash stays one segment of the path:
// "a/b" becomes "a%2Fb".
std::string enc(const QString& s) { return QUrl::toPercentEncoding(s).toStdString(); }

// Fills the store and runs the login to its end, so the caller can check the stored user and token
// straight away. The result is the one login() reports.
bool loginAs(Auth& auth, const QString& name, const QString& password) {
    auth.setUsername(name);
    auth.setPassword(password);
    return run(auth.login());
}

// Every file under `root` whose bytes hold `needle`.
QStringList filesHolding(const QString& root, const QByteArray& needle) {
    QStringList hits;
    // Hidden is needed for files whose names start with a dot, and Subdirectories for going down
    // the whole tree.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) hits << f.fileName();
    }
    return hits;
}

using AccountTest = NetworkTest;

// Name and password travel as two segments of a GET path, so the characters that have a meaning in
// an address must arrive encoded: the password is sent as lily%2FPa%2Bss%25%E8%80%81%E5%B8%88. An
// unencoded slash would make a third segment and reach another address.
TEST_F(AccountTest, LoginWithAPasswordOfSlashPlusPercentAndChineseStoresRecordAndToken) {
    const QString password = QStringLiteral("lily/Pa+ss%老师");
    Auth auth;
    ASSERT_TRUE(loginAs(auth, QStringLiteral("lily"), password));
    EXPECT_FALSE(auth.isLoading());
    auto reqs = apiRequests(s1());
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["method"], "GET");
    EXPECT_EQ(reqs[0]["path"], "/api/Users/lily/" + enc(password));
    EXPECT_EQ(UserTools::instance()->userId(), QStringLiteral("2"));
    EXPECT_EQ(UserTools::instance()->token(), QStringLiteral("tok-lily-2b8e6d0c4a9f1357"));
    // The password shows in no log line and in no cached or stored file.
    for (const QString& line : capturedLog()) EXPECT_FALSE(line.contains(QStringLiteral("Pa+ss"))) << line.toStdString();
    for (auto where : {QStandardPaths::CacheLocation, QStandardPaths::TempLocation, QStandardPaths::AppConfigLocation,
                       QStandardPaths::AppDataLocation}) {
        const QString root = QStandardPaths::writableLocation(where);
        // An empty path means that Qt knows no such folder here. The system's temporary folder
        // itself is left out, because other programs write there too.
        if (!root.isEmpty() && root != QDir::tempPath()) {
            EXPECT_TRUE(filesHolding(root, password.toUtf8()).isEmpty()) << root.toStdString();
        }
    }
}

// The canned replies come with HTTP status 200, so the refusal has to be decided from the body: a
// code other than 0, a missing or zero user id, or a body that is no object. The third row carries
// a token, which shows that the token must not be stored before the id has been checked.
TEST_F(AccountTest, FailedLoginsStoreNothingAndSayWhy) {
    struct Case {
        const char* what;
        std::optional<Json> reply;  // in place of the server's, when set
        QString password;
        // Empty means the text is not checked: the last row only asks that nothing is stored.
        QString toast;
    };
    const Case cases[] = {
        {"wrong password", std::nullopt, QStringLiteral("nope"), QStringLiteral("用户名或密码错误")},
        {"refusal without a message", Json{{"code", 7}}, QStringLiteral("x"), QStringLiteral("请求失败~")},
        {"success without a user id", Json{{"code", 0}, {"msg", "ok"}, {"data", {{"name", "lily"}, {"token", "t"}}}}, QStringLiteral("x"),
         QStringLiteral("请求失败~")},
        {"success with user id 0", Json{{"code", 0}, {"msg", "ok"}, {"data", {{"id", 0}, {"name", "lily"}}}}, QStringLiteral("x"),
         QStringLiteral("请求失败~")},
        {"a reply that is no object", Json::array({1, 2}), QStringLiteral("x"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(s1().clearFaults());
        if (c.reply) {
            ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/Users/lily/"), 200, *c.reply));
        }
        // Overwrites the toast of the row before. Rows two to four expect the same text, so
        // without this a login that said nothing could pass on its predecessor's message.
        platform::DialogService::instance().toast(QString(), 1);
        Auth auth;
        EXPECT_FALSE(loginAs(auth, QStringLiteral("lily"), c.password));
        EXPECT_FALSE(auth.isLoading());
        // User id "0" with an empty token is the logged-out state.
        EXPECT_EQ(UserTools::instance()->userId(), QStringLiteral("0"));
        EXPECT_EQ(UserTools::instance()->token(), QString());
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(toast(), c.toast);
        }
    }
}

// The guest account's record has no token. The second login must therefore empty the stored one,
// or the guest's requests would go out with lily's.
TEST_F(AccountTest, ALoginReplacesTheTokenAndAGuestStyleAccountLogsInByPassCode) {
    Auth first;
    ASSERT_TRUE(loginAs(first, QStringLiteral("lily"), QStringLiteral("lily/Pa+ss%老师")));
    ASSERT_FALSE(UserTools::instance()->token().isEmpty());
    Auth guest;
    ASSERT_TRUE(loginAs(guest, QStringLiteral("guest21002"), QStringLiteral("210002")));
    EXPECT_EQ(UserTools::instance()->userId(), QStringLiteral("21002"));
    EXPECT_EQ(UserTools::instance()->token(), QString());  // lily's token is gone
    // Without a token of its own the account is reached with the fallback bearer.
    Json record = *run(Api().get(Resource(QStringLiteral("/api/Users/21002")), ApiCacheService::noCache()));
    EXPECT_EQ(record["name"], "guest21002");
}

TEST_F(AccountTest, ASecondTapWhileALoginRunsSendsNothing) {
    // The reply is held for 400 ms so that the second call falls into the running login.
    ASSERT_TRUE(s1().delay(QStringLiteral("^/api/Users/lily/"), 400));
    Auth auth;
    auth.setUsername(QStringLiteral("lily"));
    auth.setPassword(QStringLiteral("lily/Pa+ss%老师"));
    // The login starts on the call itself: isLoading is already true on the next line, before the
    // event loop has turned. That flag is what a second call meets, and it returns false without
    // sending.
    auto firstLogin = auth.login();
    EXPECT_TRUE(auth.isLoading());
    EXPECT_FALSE(run(auth.login()));
    EXPECT_TRUE(run(std::move(firstLogin)));
    EXPECT_EQ(apiRequests(s1()).size(), 1u);
}

// A reply that was on its way during the logout must not bring the user back. The record is held
// for 500 ms and the logout follows after about 100, so the request has left but its answer finds
// nobody logged in.
TEST_F(AccountTest, AUserRecordArrivingAfterTheLogoutLogsNobodyIn) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    ASSERT_TRUE(s1().delay(QStringLiteral("^/api/Users/1$"), 500));
    Mine mine;
    ASSERT_TRUE(mine.logined());
    auto late = mine.getUserInfo();
    QTest::qWait(100);
    run(mine.logout());
    run(std::move(late));
    EXPECT_FALSE(mine.logined());
    EXPECT_EQ(UserTools::instance()->userId(), QStringLiteral("0"));
    // The dropped record still has to end the refresh, otherwise the list's header would go on
    // waiting.
    EXPECT_EQ(mine.refreshController()->finishedRefreshes(), 1);
}

TEST_F(AccountTest, TheMineRecordIsTakenOnlyWhenItIsTheAccountAskedFor) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    // User 2's record is served under user 1's address, so only a comparison of ids can tell that
    // it is the wrong one.
    ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/Users/1$"), 200, Json{{"id", 2}, {"name", "lily"}}));
    Mine mine;
    run(mine.getUserInfo());
    EXPECT_NE(mine.userInfo()->name, QStringLiteral("lily"));
    EXPECT_EQ(UserTools::instance()->userId(), QStringLiteral("1"));
    // The same store is used again: refusing one record must not keep it from taking the right one
    // later.
    ASSERT_TRUE(s1().clearFaults());
    run(mine.getUserInfo());
    EXPECT_EQ(mine.userInfo()->name, QStringLiteral("demo"));
}

TEST_F(AccountTest, PersonalInformationIsSavedOnlyWhenTheServerAccepts) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    struct Case {
        const char* what;
        QString name, pwd;
        // sent tells whether a request leaves the client, saved whether the save succeeds. The
        // first two rows are stopped before a request, the third is sent and refused by the
        // server, and the last passes both.
        bool sent, saved;
        QString toast;
    };
    const Case cases[] = {
        {"empty name", QString(), QStringLiteral("pupil-2026"), false, false, QStringLiteral("用户名不能为空")},
        {"three-character password", QStringLiteral("xiaoyu"), QStringLiteral("abc"), false, false, QStringLiteral("密码至少4位")},
        {"a name another account holds", QStringLiteral("demo"), QStringLiteral("pupil-2026"), true, false, QStringLiteral("用户名已存在")},
        {"a new e-mail only", QStringLiteral("xiaoyu"), QStringLiteral("pupil-2026"), true, true, QStringLiteral("更新成功")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Marks the newest request so far. requests(before) then holds what came later, so the
        // count belongs to this row alone.
        const long before = s1().lastSeq();
        MineInfo info;
        info.setUsername(c.name);
        info.setPwd(c.pwd);
        info.setEmail(QStringLiteral("new@example.localhost"));
        EXPECT_EQ(run(info.saveInfo()), c.saved);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(s1().requests(before).size(), c.sent ? 1u : 0u);
    }
    // Read past the response cache, so this is the server's own state after the four rows: name
    // and password as before, the e-mail changed.
    Json record = *run(Api().get(Resource(QStringLiteral("/api/Users/21001")), ApiCacheService::noCache()));
    EXPECT_EQ(record["name"], "xiaoyu");
    EXPECT_EQ(record["password"], "pupil-2026");
    EXPECT_EQ(record["email"], "new@example.localhost");
}

// Saving a new e-mail must leave the password as it was. If the form were filled with the pass
// code, a save could put that code in the password's place, so the record is read back from the
// server afterwards.
TEST_F(AccountTest, ThePasswordFieldHoldsTheAccountsPasswordNeverThePassCode) {
    // A guest-style account: a 24-character password and a pass code.
    logIn(21002, QString());
    MineInfo info;
    ASSERT_TRUE(run(info.loadCurrent()));
    EXPECT_EQ(info.pwd(), QStringLiteral("g7Qm2xVt9LpR4wZs8KdN3hYc"));
    info.setEmail(QStringLiteral("guest@example.localhost"));
    ASSERT_TRUE(run(info.saveInfo()));
    Json record = *run(Api().get(Resource(QStringLiteral("/api/Users/21002")), ApiCacheService::noCache()));
    EXPECT_EQ(record["password"], "g7Qm2xVt9LpR4wZs8KdN3hYc");
}

// loadList(false) is the opening of the page and may be answered from the cache; loadList(true) is
// the user's refresh and must reach the server. With n favourites at first and one added behind
// the page's back, the three loads show n, n and n + 1.
TEST_F(AccountTest, AnExplicitFavouritesRefreshAsksTheServer) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    FavListPage page;
    run(page.loadList(false));
    const qsizetype before = page.dataList().size();
    // The server gains a favourite; the cached answer does not know it.
    run(Api().post(Resource(QStringLiteral("/api/Thumbups"), nullptr, Json{{"userId", 1}, {"workId", 21101}, {"thumbUpCount", 1}})));
    run(page.loadList(false));
    EXPECT_EQ(page.dataList().size(), before) << "the opening is answered from the response cache";
    run(page.loadList(true));
    EXPECT_EQ(page.dataList().size(), before + 1);
}

TEST_F(AccountTest, FavouritesAreWorkCellsWhoseLikeAndHideActOnTheirOwnWork) {
    S::loadName(QStringLiteral("zh_CN"));  // the confirmation dialog's texts
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));  // the like animation
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    // The role is raised in the stored user data on the client; the server's record is not
    // changed. It is stored before the page is built, so the cells find role 1 when they decide on
    // the hide control.
    UserInfo admin = UserTools::instance()->getUserData().value();
    admin.role = 1;  // the hide control is offered to role 1 only
    UserTools::instance()->setUserData(admin);
    FavListPage page;
    page.resize(900, 1400);
    page.show();
    run(page.loadList(true));
    const qsizetype count = page.dataList().size();
    // Three works are needed: the first is liked, the second hidden and the third has to move up.
    ASSERT_GE(count, 3);
    // Cells are taken by index below, and cellAt gives null where none exists yet.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return page.grid()->cellAt(2) != nullptr; }, 15000));
    EXPECT_EQ(page.grid()->columns(), 2);
    // Looks a work up by id, because its index changes once another is hidden. It returns a copy,
    // so the result does not depend on the list staying unchanged.
    auto find = [&](qint64 id) {
        for (const AllWork& w : page.dataList())
            if (w.id == id) return std::optional<AllWork>(w);
        return std::optional<AllWork>();
    };

    // A like on the first cell adds what the server accepted to that work's count.
    auto* first = qobject_cast<WorkCell*>(page.grid()->cellAt(0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->likeControl(), nullptr);
    const qint64 liked = first->work().id.value();
    const qint64 likes = first->work().thumbUpCount.value_or(0);
    // The click goes to the cell at the centre of the like control, converted to the cell's
    // coordinates, so the cell's own handling of the position is exercised too.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->likeControl()->mapTo(first, first->likeControl()->rect().center()));
    // Meanwhile the liked cell plays the like animation in its bottom left corner, and only it.
    auto animation = [&](int index) -> platform::LottieView* {
        auto* cell = qobject_cast<WorkCell*>(page.grid()->cellAt(index));
        return cell ? qobject_cast<platform::LottieView*>(cell->likeAnimation()) : nullptr;
    };
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return animation(0) != nullptr; }, 15000));
    EXPECT_TRUE(animation(0)->isLoaded());
    EXPECT_EQ(animation(0)->size(), QSize(80, 80));
    EXPECT_EQ(animation(0)->geometry().bottomLeft(), animation(0)->parentWidget()->rect().bottomLeft());
    EXPECT_EQ(animation(1), nullptr);
    // The list itself must carry the new count, not just the cell: likes is the count before the
    // click, an unset one taken as 0.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return find(liked) && find(liked)->thumbUpCount == likes + 1; }, 15000));
    // Once the like has gone out the animation stops.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return page.grid()->cellAt(0) && animation(0) == nullptr; }, 15000));

    // Hiding the second (after its confirmation) removes it; the third moves up one place.
    auto* second = qobject_cast<WorkCell*>(page.grid()->cellAt(1));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->hideControl(), nullptr);
    const qint64 hidden = second->work().id.value();
    // Read before the removal, since index 2 means another work, or none, afterwards.
    const qint64 third = page.dataList()[2].id.value();
    // Five pixels in from the right and top edges, the corner that holds the hide control.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() - 5, 5));
    QWidget* confirm = platform::DialogService::instance().topDialog();
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->findChild<QWidget*>(QStringLiteral("confirmSure")), Qt::LeftButton);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return page.dataList().size() == count - 1; }, 15000));
    EXPECT_FALSE(find(hidden));
    EXPECT_EQ(page.dataList()[1].id, third);
    // The grid's count has to follow the list's, or it would keep a place for the removed work.
    EXPECT_EQ(page.grid()->itemCount(), count - 1);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return page.grid()->cellAt(1) != nullptr; }, 15000));
    EXPECT_EQ(qobject_cast<WorkCell*>(page.grid()->cellAt(1))->work().id, third);
}

// One account has a picture on the server and the other has none, so the two rows cover the
// address built from the server's base and the bundled picture used instead. The drawn shape is
// checked through the transparency of single pixels.
TEST_F(AccountTest, TheMineHeaderShowsTheServerAvatarAsARoundPictureOrTheDefaultOne) {
    struct Case {
        qint64 id;
        const char* token;
        QString source;  // what the header's picture shows
    };
    const Case cases[] = {
        {21001, "tok-xiaoyu-5c1e8a0f2d7b3946", s1().baseUrl() + QStringLiteral("/playerbgimages/avatar2.jpg")},
        {21002, "", QStringLiteral("assets/avatar/icon-test_1.png")},  // a record without an avatar
    };
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));
    for (const Case& c : cases) {
        logIn(c.id, QString::fromLatin1(c.token));
        MinePage page;
        page.resize(480, 800);
        page.show();
        run(page.store()->getUserInfo());
        NetworkImageView* image = nullptr;
        // The picture is looked up afresh at each poll, and hasImage is awaited because it is
        // loaded after the user record.
        ASSERT_TRUE(ferrolux_test::WaitUntil([&] {
            image = page.findChild<NetworkImageView*>(QStringLiteral("mineAvatarImage"));
            return image && image->hasImage();
        }, 5000)) << c.id;
        EXPECT_EQ(image->currentSource(), c.source) << c.id;
        // Round: the corners are see-through, the middle is drawn.
        QImage shot(image->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Without the fill the corner checks would read
        // whatever was in memory.
        shot.fill(Qt::transparent);
        // Empty flags leave out the window background and the children, which render draws by
        // default. A background would fill the corners and hide whether the picture itself is
        // round.
        image->render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(qAlpha(shot.pixel(1, 1)), 0) << c.id;
        EXPECT_EQ(qAlpha(shot.pixel(shot.width() - 2, shot.height() - 2)), 0) << c.id;
        EXPECT_EQ(qAlpha(shot.pixel(shot.width() / 2, shot.height() / 2)), 255) << c.id;
    }
}

// Reloads are counted at the server, so an answer from a cache would not pass for one. A drag is
// halved by the list: 120 pulls 60 pixels, 190 pulls 95 and 240 pulls 120, and only the last gets
// past a hundred.
TEST_F(AccountTest, TheMinePageReloadsTheUserOnlyAfterAPullOfAHundredPixels) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    MinePage page;
    page.resize(480, 800);
    page.show();
    auto* list = page.findChild<platform::RefreshList*>(QStringLiteral("mineList"));
    ASSERT_NE(list, nullptr);
    QWidget* viewport = list->scrollArea()->viewport();
    auto userReads = [&] {
        int n = 0;
        for (const auto& r : apiRequests(s1()))
            if (r["method"] == "GET" && r["path"] == "/api/Users/1") ++n;
        return n;
    };
    // The page reads the user once when it opens.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return userReads() == 1; }, 15000));
    // Gives the opening time to settle before the first count is taken.
    QTest::qWait(200);
    struct Case {
        int distance;
        bool refreshes;
    };
    // The list moves by half the drag: 190 pulls 95, 240 pulls 120.
    for (const Case c : {Case{120, false}, Case{190, false}, Case{240, true}}) {
        // The header must be back at rest, or the new drag would begin on top of the previous
        // pull.
        ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return list->headerState() == platform::RefreshState::Idle; }, 15000));
        const int before = userReads();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 20));
        // The pointer moves in steps of 5 pixels, as a real drag would. The move after the loop
        // sets the exact end even for a distance that is not a multiple of 5.
        for (int y = 20; y <= 20 + c.distance; y += 5) QTest::mouseMove(viewport, QPoint(100, y));
        QTest::mouseMove(viewport, QPoint(100, 20 + c.distance));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 20 + c.distance));
        // A wanted reload is awaited for up to 15 s. An unwanted one can only be given some time
        // to show itself, here 400 ms.
        if (c.refreshes) {
            ferrolux_test::WaitUntil([&] { return userReads() > before; }, 15000);
        } else {
            QTest::qWait(400);
        }
        EXPECT_EQ(userReads() > before, c.refreshes) << c.distance;
    }
}

TEST_F(AccountTest, TheChatRecordsTileOpensTheChatCategoryOnlyForALoggedInPupil) {
    struct Case {
        bool loggedIn;
        bool opensList;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        // The login state is set in both rows, so neither depends on what ran before.
        if (c.loggedIn) logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
        else logOut();
        platform::Navigator navigator;
        navigator.resize(480, 800);
        auto* mine = new MinePage();
        navigator.replaceAll(mine);
        navigator.show();
        auto* tile = mine->findChild<QPushButton*>(QStringLiteral("mineTileChats"));
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton);
        // Both rows leave the Mine page. Which page follows makes the difference: the cast below
        // gives null unless it is a WorkListPage.
        ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return navigator.top() != mine; }, 15000)) << c.loggedIn;
        auto* list = qobject_cast<WorkListPage*>(navigator.top());
        EXPECT_EQ(list != nullptr, c.opensList) << c.loggedIn;
        if (!list) continue;
        EXPECT_EQ(list->title(), QStringLiteral("聊天记录"));
        EXPECT_EQ(list->tags(), QStringList{QStringLiteral("聊天记录")});
        // The request goes out after the page has opened, so the server's log is polled. A query
        // without catName counts as an empty one and does not match.
        const bool asked = ferrolux_test::WaitUntil([&] {
            for (const auto& r : apiRequests(s1()))
                if (r["path"] == "/api/MyWorkCategories/GetMyPlaylist" && r["query"].value("catName", "") == "聊天记录") return true;
            return false;
        }, 15000);
        EXPECT_TRUE(asked);
    }
}

// A deletion that waits for its reply must find its work by id when the reply comes. A reload can
// replace the list in the meantime, and a remembered index could then point to a different work.
TEST_F(AccountTest, ADeletedWorkIsFoundByIdAfterAReloadAndForeignPagesHideHiddenWorks) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    MyworkListPage own;
    run(own.getCateList());
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return own.dataList().size() >= 3; }, 15000));
    // The deletion is held long enough for the reload, answered at once, to land first.
    ASSERT_TRUE(s1().delay(QStringLiteral("^/api/MyWorks/21102$"), 3000));
    const long beforeReload = s1().lastSeq();
    // The deletion is started but not awaited yet; run further down collects its result once the
    // reload has been asked for.
    auto deletion = own.delWork(21102);
    own.loadList();  // a reload lands while the deletion waits
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] {
        for (const auto& r : s1().requests(beforeReload))
            if (r["path"] == "/api/MyWorkCategories/GetMyPlaylist") return true;
        return false;
    }, 15000));
    EXPECT_TRUE(run(std::move(deletion)));
    for (const AllWork& w : own.dataList()) EXPECT_NE(w.id.value_or(0), 21102);
    // The neighbour 21101 must still be there, which shows that the right work was removed and the
    // list was not simply emptied.
    EXPECT_TRUE(std::any_of(own.dataList().begin(), own.dataList().end(), [](const AllWork& w) { return w.id == 21101; }));

    AllWork someone;
    someone.userId = 21001;
    someone.userName = QStringLiteral("xiaoyu");
    // The login changes to user 1, so the same author's page is now a foreign one.
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    MyworkListPage foreign(someone);
    EXPECT_FALSE(foreign.own());
    run(foreign.getCateList());
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return !foreign.dataList().isEmpty(); }, 15000));
    // A status above 9 keeps a work off foreign pages. An unset status counts as 0 and is shown.
    for (const AllWork& w : foreign.dataList()) EXPECT_LE(w.status.value_or(0), 9);
}

TEST_F(AccountTest, TheMoreMenuOfAForeignPageBlocksItsAuthorOnlyOnConfirmationAndCloses) {
    S::loadName(QStringLiteral("zh_CN"));  // the confirmation dialog's texts
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    // The black list lives in the shared preferences. It is removed here and again at the end, so
    // that this test starts from none and leaves none to later ones.
    platform::Preferences::shared()->remove(QStringList{UserTools::kBlackListKey});
    platform::Navigator navigator;
    navigator.resize(480, 800);
    auto* root = new QWidget();
    navigator.replaceAll(root);
    navigator.show();
    AllWork someone;
    someone.userId = 21001;
    someone.userName = QStringLiteral("xiaoyu");
    auto* page = new MyworkListPage(someone);
    navigator.open(page);
    // Clicks wait until the page is on top and its opening animation is over.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return navigator.top() == page && !navigator.isAnimating(); }, 15000));
    auto& dialogs = platform::DialogService::instance();
    auto* more = page->findChild<QPushButton*>(QStringLiteral("myworkMoreAction"));
    ASSERT_NE(more, nullptr);

    // "取消" closes the panel and blocks nobody.
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_NE(dialogs.topDialog(), nullptr);
    QTest::mouseClick(dialogs.topDialog()->findChild<QPushButton*>(QStringLiteral("myworkBlockCancel")), Qt::LeftButton);
    // The panel does not have to vanish within the click, so its closing is awaited.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return dialogs.dialogCount() == 0; }, 15000));
    EXPECT_TRUE(UserTools::instance()->getUserBlackIds().isEmpty());

    // "屏蔽用户", confirmed: the author is listed, the panel closes, then the toast and the page goes.
    QTest::mouseClick(more, Qt::LeftButton);
    QTest::mouseClick(dialogs.topDialog()->findChild<QPushButton*>(QStringLiteral("myworkBlock")), Qt::LeftButton);
    // The block button leads to a confirmation, which is now the top dialog. Nothing is stored
    // until its own button is pressed.
    QWidget* confirm = dialogs.topDialog();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(UserTools::instance()->getUserBlackIds().isEmpty()) << "nothing before the confirmation";
    QTest::mouseClick(confirm->findChild<QWidget*>(QStringLiteral("confirmSure")), Qt::LeftButton);
    // Checked without a wait: the author is stored within the click, before the page closes.
    EXPECT_EQ(UserTools::instance()->getUserBlackIds(), QStringList{QStringLiteral("21001")});
    // The page leaves the navigator here, so page and more must not be used below this point.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return navigator.top() == root; }, 15000));
    EXPECT_EQ(toast(), QStringLiteral("屏蔽成功"));
    EXPECT_EQ(dialogs.dialogCount(), 0);
    // Works of that author are left out of a later listing.
    AllWork theirs;
    theirs.userId = 21001;
    EXPECT_TRUE(FavListPage::withoutBlocked({theirs}).isEmpty());
    platform::Preferences::shared()->remove(QStringList{UserTools::kBlackListKey});
}

// Chips are found by the index of their category in cateList. A tap has to change the current
// index at once, close the panel and ask the server for the works of that category.
TEST_F(AccountTest, TheAllCategoriesPanelOfAnOwnPageSelectsTheTappedCategory) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    MyworkListPage page;
    page.resize(480, 800);
    page.show();
    run(page.getCateList());
    ASSERT_GE(page.cateList().size(), 2);
    auto* chevron = page.findChild<QPushButton*>(QStringLiteral("myworkAllCategories"));
    ASSERT_NE(chevron, nullptr);
    QTest::mouseClick(chevron, Qt::LeftButton);
    auto& dialogs = platform::DialogService::instance();
    QWidget* panel = dialogs.topDialog();
    ASSERT_NE(panel, nullptr);
    const int last = static_cast<int>(page.cateList().size()) - 1;
    auto* chip = panel->findChild<QPushButton*>(QStringLiteral("myworkCateChip_%1").arg(last));
    ASSERT_NE(chip, nullptr);
    // Copied before the tap, so the later comparison does not depend on the list staying as it is.
    const std::string name = page.cateList()[last].name.value_or(QString()).toStdString();
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(page.currentIndex(), last);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return dialogs.dialogCount() == 0; }, 15000));
    const bool asked = ferrolux_test::WaitUntil([&] {
        for (const auto& r : apiRequests(s1()))
            if (r["path"] == "/api/MyWorkCategories/GetMyPlaylist" && r["query"].value("catName", "") == name) return true;
        return false;
    }, 3000);
    EXPECT_TRUE(asked) << name;
    // A foreign page has no such panel.
    AllWork someone;
    someone.userId = 2;
    MyworkListPage foreign(someone);
    run(foreign.getCateList());
    EXPECT_EQ(foreign.findChild<QPushButton*>(QStringLiteral("myworkAllCategories")), nullptr);
}

TEST_F(AccountTest, BlockedAuthorsAreLeftOutOfListings) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    // saveBlackUserId reports success for an author who is already listed too.
    ASSERT_TRUE(UserTools::instance()->saveBlackUserId(21001));
    ASSERT_TRUE(UserTools::instance()->saveBlackUserId(21001));  // listed twice: still one author
    AllWork a, b;
    a.userId = 21001;
    b.userId = 2;
    // The blocked author stands both first and last, so removal must cover repeated works and not
    // stop at the first match. Of a, b, a only b remains.
    const auto shown = FavListPage::withoutBlocked({a, b, a});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].userId, 2);
}

// The deletion is checked from three sides: the old token no longer reads the record, the old name
// and password no longer log in, and another account finds no works of that user.
TEST_F(AccountTest, DeletingTheAccountRemovesItsWorksAndEndsItsLogin) {
    Auth auth;
    ASSERT_TRUE(loginAs(auth, QStringLiteral("delete-me"), QStringLiteral("bye-bye-21003")));
    SettingStore settings;
    EXPECT_TRUE(run(settings.delUser()));
    // Only the server that deleted it is asked from here on (the second holds its own copy).
    AppConfig::avaliableServers() = QStringList{s1().baseUrl()};
    // The loading display that belongs to the deletion must have ended with it.
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
    // The old token opens nothing, the login is refused and the works are gone.
    logIn(21003, QStringLiteral("tok-bye-8e2c4a6f1b3d5790"));
    // Stays null when the request throws. Either outcome is accepted below, an exception or an
    // answer without a name, as both mean the record was not handed out.
    Json gone;
    try {
        gone = *run(Api().get(Resource(QStringLiteral("/api/Users/21003")), ApiCacheService::noCache()));
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(gone.is_object() && gone.contains("name")) << gone.dump();
    logOut();
    Auth again;
    EXPECT_FALSE(loginAs(again, QStringLiteral("delete-me"), QStringLiteral("bye-bye-21003")));
    // The list is asked for as user 1, because the deleted account can no longer log in.
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    Json list = run(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorkCategories/GetMyPlaylist"),
                                                  Json{{"userId", "21003"}, {"catName", ""}})));
    EXPECT_TRUE(list["data"].empty()) << list.dump();
}

// With the ad settings emptied, building the rows must neither throw nor drop a row: the two
// values without an entry are shown as empty texts.
TEST_F(AccountTest, TheSettingsInformationNeedsNoAdEntry) {
    AppConfig::adsConfig().clear();
    QList<QPair<QString, QString>> rows;
    ASSERT_NO_THROW(rows = SettingStore::infoRows());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].second, rows[1].second);
    EXPECT_EQ(rows[2].second, QString());
    EXPECT_EQ(rows[3].second, QString());
}

TEST_F(AccountTest, CategoryNamesAreCountedInCharacters) {
    struct Case {
        QString typed;
        QString kept;
    };
    // Ten copies of a one-unit character are each replaced by an emoji that takes a surrogate
    // pair. A limit through QLineEdit's maxLength counts UTF-16 units, so a limit of ten would
    // keep only five of them.
    const QString tenEmoji = QString(10, QChar(0x4E00)).replace(QChar(0x4E00), QStringLiteral("😀"));
    const Case cases[] = {
        {QStringLiteral("单词本"), QStringLiteral("单词本")},
        {QStringLiteral("一二三四五六七八九十"), QStringLiteral("一二三四五六七八九十")},
        {QStringLiteral("一二三四五六七八九十一"), QStringLiteral("一二三四五六七八九十")},
        {tenEmoji, tenEmoji},  // ten characters, twenty UTF-16 units
        {tenEmoji + QStringLiteral("x"), tenEmoji},
        {QStringLiteral(" 前后 "), QStringLiteral(" 前后 ")},
    };
    for (const Case& c : cases) {
        // Declared before the dialog, whose callback writes to it by reference, so it outlives the
        // dialog.
        QString handed;
        CateAddDialog dialog([&](const QString& name) { handed = name; });
        // The limit acts on setText as well, not just on typed keys: of eleven characters the
        // first ten stay. Spaces at the ends are kept and count as characters.
        dialog.field()->setText(c.typed);
        EXPECT_EQ(dialog.field()->text(), c.kept) << c.typed.toStdString();
        dialog.confirm();
        EXPECT_EQ(handed, c.kept);
    }
    // Starts with a marker, so the check can tell a callback that did not run from one that handed
    // over an empty name.
    QString handed = QStringLiteral("untouched");
    CateAddDialog empty([&](const QString& name) { handed = name; });
    empty.confirm();
    EXPECT_EQ(handed, QStringLiteral("untouched"));
}

// A listed name and the name of the all entry are refused before a request is sent. A bare true is
// valid JSON but no object, so it must be handled as a failure, just like a code other than 0. In
// the failed rows the dialog stays open, so the user can correct the name.
TEST_F(AccountTest, AddingACategoryClosesItsDialogOnlyOnSuccess) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    MyworkListPage page;
    run(page.getCateList());
    auto& dialogs = platform::DialogService::instance();
    struct Case {
        const char* what;
        QString name;
        std::optional<Json> reply;
        bool added;
        bool sent;
    };
    const Case cases[] = {
        {"a listed name", QStringLiteral("好句摘抄"), std::nullopt, false, false},
        {"the all entry", QStringLiteral("所有"), std::nullopt, false, false},
        {"a reply that is no envelope", QStringLiteral("新分类一"), Json(true), false, true},
        {"a refusal", QStringLiteral("新分类二"), Json{{"code", 1}, {"msg", "no"}}, false, true},
        {"a new name", QStringLiteral("新分类三"), std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(s1().clearFaults());
        if (c.reply) {
            // The pattern ends right after MyWorkCategories, so it does not catch addresses that
            // go on, such as the category list under /21001.
            ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/MyWorkCategories$"), 200, *c.reply));
        }
        auto* dialog = new CateAddDialog({});
        dialogs.open(dialog);
        // QPointer turns null once the dialog is destroyed, so the handle can be tested even after
        // a successful addCate has closed it.
        QPointer<QWidget> handle(dialog);
        const long before = s1().lastSeq();
        EXPECT_EQ(run(page.addCate(c.name, handle)), c.added);
        bool posted = false;
        // Only a POST counts as sending the category; reads that happen around it are ignored.
        for (auto& r : s1().requests(before)) posted = posted || r["method"] == "POST";
        EXPECT_EQ(posted, c.sent);
        // Lets the event loop run, since a closed widget may be destroyed there and not within the
        // call.
        QTest::qWait(50);
        EXPECT_EQ(handle.isNull(), c.added);
        // A dialog left open by a failed row is dismissed here, so that it does not stay on for
        // the next row.
        if (handle) dialogs.dismissContent(handle);
    }
    EXPECT_EQ(page.cateList().last().name, QStringLiteral("新分类三"));
}

TEST_F(AccountTest, AShorterCategoryListKeepsTheChosenTabInsideIt) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    MyworkListPage page;
    run(page.getCateList());
    ASSERT_GE(page.cateList().size(), 3);
    // With at least three entries the chosen index is 2 or more, which lies outside the shorter
    // list that follows.
    page.chooseCate(page.cateList().size() - 1);
    // Another device deleted every category but one: the chosen tab no longer exists.
    ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/MyWorkCategories/21001$"), 200,
                                  Json{{"code", 0}, {"data", Json::array({Json{{"id", 7}, {"name", "只剩这个"}}})}}));
    const long before = s1().lastSeq();
    run(page.getCateList());
    // The server now sends one category and the page adds its own entry for all, which makes two.
    // The chosen index must come down to the last valid one, 1.
    ASSERT_EQ(page.cateList().size(), 2);
    EXPECT_EQ(page.currentIndex(), 1);
    // The works asked for next are the remaining category's.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (auto& r : s1().requests(before))
            if (r["path"] == "/api/MyWorkCategories/GetMyPlaylist" && r["query"].value("catName", "") == "只剩这个") return true;
        return false;
    }, 10000));
}

TEST_F(AccountTest, TwoWorksPagesEachGetTheirOwnAnswer) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    AllWork demo;
    demo.userId = 1;
    demo.userName = QStringLiteral("demo");
    // The constructors already start the loading, so both pages have requests under way at the
    // same time. An answer handed to the wrong page would show up as a work with the other user
    // id.
    MyworkListPage mine;
    MyworkListPage theirs(demo);
    // Both pages load at once; wait for both answers rather than a fixed time (slow under sanitizers).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mine.dataList().isEmpty() && !theirs.dataList().isEmpty(); }, 15000));
    for (const AllWork& w : mine.dataList()) EXPECT_EQ(w.userId, 21001);
    for (const AllWork& w : theirs.dataList()) EXPECT_EQ(w.userId, 1);
}

// The page is a plain web page and not part of the API, so it must be fetched without the bearer
// token although user 1 is logged in. The server's log shows what was really sent.
TEST_F(AccountTest, TheWebPageViewShowsTheMakersPageWithoutTheAccountsToken) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    const long before = s1().lastSeq();
    CommonWebView view(s1().baseUrl() + QStringLiteral("/tarnwickapp/norvask_yinsi.html"), QStringLiteral("隐私政策"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("webViewTitle"))->text(), QStringLiteral("隐私政策"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 15000));
    EXPECT_TRUE(view.browser()->toPlainText().contains(QStringLiteral("不向第三方提供"))) << view.browser()->toPlainText().toStdString();
    auto reqs = s1().requests(before);
    ASSERT_EQ(reqs.size(), 1u);
    // A request without the header also reads as empty here.
    EXPECT_EQ(reqs[0].value("authorization", std::string()), "");
    // Only web addresses are followed.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://s1.localhost/x", "mailto:a@b.c"})
        EXPECT_FALSE(view.load(QUrl(QString::fromLatin1(refused)))) << refused;
    // The refused addresses must leave the view usable: a web address loads as before.
    EXPECT_TRUE(view.load(QUrl(s1().baseUrl() + QStringLiteral("/tarnwickapp/norvask_use.html"))));
    // This relies on load having set the loading state before it returned. Otherwise the wait
    // would end at once and the text of the earlier page would be checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 15000));
    EXPECT_TRUE(view.browser()->toPlainText().contains(QStringLiteral("使用说明")));
}

}  // namespace

// The account area against the devserver: login, the Mine record after a logout, personal
// information, favourites, my works, account deletion and the settings information.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>

#include "config/app_config.h"
#include "network/base/api.h"
#include "network_fixture.h"
#include "platform/dialog/dialog_service.h"
#include "store/mine/auth.h"
#include "store/mine/mine.h"
#include "store/mine/mine_info.h"
#include "store/mine/setting.h"
#include "tools/user_tools.h"
#include "view/common/common_web_view.h"
#include "view/mine/fav_list.h"
#include "view/mine/mywork_list.h"
#include "view/mine/widget/cate_dialogs.h"

using namespace network_test;
using Json = nlohmann::ordered_json;

namespace {

QString toast() { return platform::DialogService::instance().currentToast(); }
std::string enc(const QString& s) { return QUrl::toPercentEncoding(s).toStdString(); }

bool loginAs(Auth& auth, const QString& name, const QString& password) {
    auth.setUsername(name);
    auth.setPassword(password);
    return run(auth.login());
}

// Every file under `root` whose bytes hold `needle`.
QStringList filesHolding(const QString& root, const QByteArray& needle) {
    QStringList hits;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) hits << f.fileName();
    }
    return hits;
}

using AccountTest = NetworkTest;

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
        if (!root.isEmpty() && root != QDir::tempPath())
            EXPECT_TRUE(filesHolding(root, password.toUtf8()).isEmpty()) << root.toStdString();
    }
}

TEST_F(AccountTest, FailedLoginsStoreNothingAndSayWhy) {
    struct Case {
        const char* what;
        std::optional<Json> reply;  // in place of the server's, when set
        QString password;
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
        if (c.reply) ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/Users/lily/"), 200, *c.reply));
        platform::DialogService::instance().toast(QString(), 1);
        Auth auth;
        EXPECT_FALSE(loginAs(auth, QStringLiteral("lily"), c.password));
        EXPECT_FALSE(auth.isLoading());
        EXPECT_EQ(UserTools::instance()->userId(), QStringLiteral("0"));
        EXPECT_EQ(UserTools::instance()->token(), QString());
        if (!c.toast.isEmpty()) EXPECT_EQ(toast(), c.toast);
    }
}

TEST_F(AccountTest, ALoginReplacesTheTokenAndAGuestStyleAccountLogsInByPassCode) {
    Auth first;
    ASSERT_TRUE(loginAs(first, QStringLiteral("lily"), QStringLiteral("lily/Pa+ss%老师")));
    ASSERT_FALSE(UserTools::instance()->token().isEmpty());
    Auth guest;
    ASSERT_TRUE(loginAs(guest, QStringLiteral("guest21002"), QStringLiteral("210002")));
    EXPECT_EQ(UserTools::instance()->userId(), QStringLiteral("21002"));
    EXPECT_EQ(UserTools::instance()->token(), QString());  // lily's token is gone
    // Without a token of its own the account is reached with the fallback bearer.
    Json record = run(Api().get(Resource(QStringLiteral("/api/Users/21002")), ApiCacheService::noCache()));
    EXPECT_EQ(record["name"], "guest21002");
}

TEST_F(AccountTest, ASecondTapWhileALoginRunsSendsNothing) {
    ASSERT_TRUE(s1().delay(QStringLiteral("^/api/Users/lily/"), 400));
    Auth auth;
    auth.setUsername(QStringLiteral("lily"));
    auth.setPassword(QStringLiteral("lily/Pa+ss%老师"));
    auto firstLogin = auth.login();
    EXPECT_TRUE(auth.isLoading());
    EXPECT_FALSE(run(auth.login()));
    EXPECT_TRUE(run(std::move(firstLogin)));
    EXPECT_EQ(apiRequests(s1()).size(), 1u);
}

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
    EXPECT_EQ(mine.refreshController()->finishedRefreshes(), 1);
}

TEST_F(AccountTest, TheMineRecordIsTakenOnlyWhenItIsTheAccountAskedFor) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/Users/1$"), 200, Json{{"id", 2}, {"name", "lily"}}));
    Mine mine;
    run(mine.getUserInfo());
    EXPECT_NE(mine.userInfo()->name, QStringLiteral("lily"));
    EXPECT_EQ(UserTools::instance()->userId(), QStringLiteral("1"));
    ASSERT_TRUE(s1().clearFaults());
    run(mine.getUserInfo());
    EXPECT_EQ(mine.userInfo()->name, QStringLiteral("demo"));
}

TEST_F(AccountTest, PersonalInformationIsSavedOnlyWhenTheServerAccepts) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    struct Case {
        const char* what;
        QString name, pwd;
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
        const long before = s1().lastSeq();
        MineInfo info;
        info.setUsername(c.name);
        info.setPwd(c.pwd);
        info.setEmail(QStringLiteral("new@example.localhost"));
        EXPECT_EQ(run(info.saveInfo()), c.saved);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(s1().requests(before).size(), c.sent ? 1u : 0u);
    }
    Json record = run(Api().get(Resource(QStringLiteral("/api/Users/21001")), ApiCacheService::noCache()));
    EXPECT_EQ(record["name"], "xiaoyu");
    EXPECT_EQ(record["password"], "pupil-2026");
    EXPECT_EQ(record["email"], "new@example.localhost");
}

TEST_F(AccountTest, ThePasswordFieldHoldsTheAccountsPasswordNeverThePassCode) {
    // A guest-style account: a 24-character password and a pass code.
    logIn(21002, QString());
    MineInfo info;
    ASSERT_TRUE(run(info.loadCurrent()));
    EXPECT_EQ(info.pwd(), QStringLiteral("g7Qm2xVt9LpR4wZs8KdN3hYc"));
    info.setEmail(QStringLiteral("guest@example.localhost"));
    ASSERT_TRUE(run(info.saveInfo()));
    Json record = run(Api().get(Resource(QStringLiteral("/api/Users/21002")), ApiCacheService::noCache()));
    EXPECT_EQ(record["password"], "g7Qm2xVt9LpR4wZs8KdN3hYc");
}

TEST_F(AccountTest, AnExplicitFavouritesRefreshAsksTheServer) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    FavListPage page;
    run(page.loadList(false));
    const qsizetype before = page.dataList().size();
    // The server gains a favourite; the cached answer does not know it.
    run(Api().post(Resource(QStringLiteral("/api/Thumbups"), nullptr, Json{{"userId", 1}, {"workId", 21101}, {"thumbUpCount", 1}})));
    run(page.loadList(false));
    run(page.loadList(true));
    EXPECT_EQ(page.dataList().size(), before + 1);
}

TEST_F(AccountTest, ADeletedWorkIsFoundByIdAfterAReloadAndForeignPagesHideHiddenWorks) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    MyworkListPage own;
    run(own.getCateList());
    QTest::qWait(500);
    ASSERT_GE(own.dataList().size(), 3);
    ASSERT_TRUE(s1().delay(QStringLiteral("^/api/MyWorks/21102$"), 400));
    auto deletion = own.delWork(21102);
    own.loadList();  // a reload lands while the deletion waits
    QTest::qWait(450);
    EXPECT_TRUE(run(std::move(deletion)));
    for (const AllWork& w : own.dataList()) EXPECT_NE(w.id.value_or(0), 21102);
    EXPECT_TRUE(std::any_of(own.dataList().begin(), own.dataList().end(), [](const AllWork& w) { return w.id == 21101; }));

    AllWork someone;
    someone.userId = 21001;
    someone.userName = QStringLiteral("xiaoyu");
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    MyworkListPage foreign(someone);
    EXPECT_FALSE(foreign.own());
    run(foreign.getCateList());
    QTest::qWait(500);
    ASSERT_FALSE(foreign.dataList().isEmpty());
    for (const AllWork& w : foreign.dataList()) EXPECT_LE(w.status.value_or(0), 9);
}

TEST_F(AccountTest, BlockedAuthorsAreLeftOutOfListings) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    ASSERT_TRUE(UserTools::instance()->saveBlackUserId(21001));
    ASSERT_TRUE(UserTools::instance()->saveBlackUserId(21001));  // listed twice: still one author
    AllWork a, b;
    a.userId = 21001;
    b.userId = 2;
    const auto shown = FavListPage::withoutBlocked({a, b, a});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].userId, 2);
}

TEST_F(AccountTest, DeletingTheAccountRemovesItsWorksAndEndsItsLogin) {
    Auth auth;
    ASSERT_TRUE(loginAs(auth, QStringLiteral("delete-me"), QStringLiteral("bye-bye-21003")));
    SettingStore settings;
    EXPECT_TRUE(run(settings.delUser()));
    // Only the server that deleted it is asked from here on (the second holds its own copy).
    AppConfig::avaliableServers() = QStringList{s1().baseUrl()};
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
    // The old token opens nothing, the login is refused and the works are gone.
    logIn(21003, QStringLiteral("tok-bye-8e2c4a6f1b3d5790"));
    Json gone;
    try {
        gone = run(Api().get(Resource(QStringLiteral("/api/Users/21003")), ApiCacheService::noCache()));
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(gone.is_object() && gone.contains("name")) << gone.dump();
    logOut();
    Auth again;
    EXPECT_FALSE(loginAs(again, QStringLiteral("delete-me"), QStringLiteral("bye-bye-21003")));
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    Json list = run(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorkCategories/GetMyPlaylist"),
                                                  Json{{"userId", "21003"}, {"catName", ""}})));
    EXPECT_TRUE(list["data"].empty()) << list.dump();
}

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
        QString handed;
        CateAddDialog dialog([&](const QString& name) { handed = name; });
        dialog.field()->setText(c.typed);
        EXPECT_EQ(dialog.field()->text(), c.kept) << c.typed.toStdString();
        dialog.confirm();
        EXPECT_EQ(handed, c.kept);
    }
    QString handed = QStringLiteral("untouched");
    CateAddDialog empty([&](const QString& name) { handed = name; });
    empty.confirm();
    EXPECT_EQ(handed, QStringLiteral("untouched"));
}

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
        if (c.reply) ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/MyWorkCategories$"), 200, *c.reply));
        auto* dialog = new CateAddDialog({});
        dialogs.open(dialog);
        QPointer<QWidget> handle(dialog);
        const long before = s1().lastSeq();
        EXPECT_EQ(run(page.addCate(c.name, handle)), c.added);
        bool posted = false;
        for (auto& r : s1().requests(before)) posted = posted || r["method"] == "POST";
        EXPECT_EQ(posted, c.sent);
        QTest::qWait(50);
        EXPECT_EQ(handle.isNull(), c.added);
        if (handle) dialogs.dismissContent(handle);
    }
    EXPECT_EQ(page.cateList().last().name, QStringLiteral("新分类三"));
}

TEST_F(AccountTest, TwoWorksPagesEachGetTheirOwnAnswer) {
    logIn(21001, QStringLiteral("tok-xiaoyu-5c1e8a0f2d7b3946"));
    AllWork demo;
    demo.userId = 1;
    demo.userName = QStringLiteral("demo");
    MyworkListPage mine;
    MyworkListPage theirs(demo);
    QTest::qWait(1200);
    ASSERT_FALSE(mine.dataList().isEmpty());
    ASSERT_FALSE(theirs.dataList().isEmpty());
    for (const AllWork& w : mine.dataList()) EXPECT_EQ(w.userId, 21001);
    for (const AllWork& w : theirs.dataList()) EXPECT_EQ(w.userId, 1);
}

TEST_F(AccountTest, TheWebPageViewShowsTheMakersPageWithoutTheAccountsToken) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    const long before = s1().lastSeq();
    CommonWebView view(s1().baseUrl() + QStringLiteral("/tarnwickapp/norvask_yinsi.html"), QStringLiteral("隐私政策"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("webViewTitle"))->text(), QStringLiteral("隐私政策"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 5000));
    EXPECT_TRUE(view.browser()->toPlainText().contains(QStringLiteral("不向第三方提供"))) << view.browser()->toPlainText().toStdString();
    auto reqs = s1().requests(before);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].value("authorization", std::string()), "");
    // Only web addresses are followed.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://s1.localhost/x", "mailto:a@b.c"})
        EXPECT_FALSE(view.load(QUrl(QString::fromLatin1(refused)))) << refused;
    EXPECT_TRUE(view.load(QUrl(s1().baseUrl() + QStringLiteral("/tarnwickapp/norvask_use.html"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 5000));
    EXPECT_TRUE(view.browser()->toPlainText().contains(QStringLiteral("使用说明")));
}

}  // namespace

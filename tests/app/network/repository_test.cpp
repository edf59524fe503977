// Every repository operation's request as the server receives it: verb, host, raw path,
// query, body or form parts; plus the failure rules of the individual repositories.
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "config/app_config.h"
#include "models/all_work.h"
#include "models/api_publish_work_body.h"
#include "models/copy_work.h"
#include "models/model_json.h"
#include "models/thumbup.h"
#include "models/to_work.h"
#include "network/article_repository.h"
#include "network/auth_repository.h"
#include "network/base/api.h"
#include "network/category_repository.h"
#include "network/home_repository.h"
#include "network_fixture.h"
#include "platform/dialog/dialog_service.h"
#include "tools/user_tools.h"

using namespace network_test;
using Json = nlohmann::ordered_json;

namespace {

struct Shape {
    const char* name;
    std::function<QCoro::Task<Json>()> call;
    const char* method;
    const char* target;  // raw path and query as sent
    const char* body;    // JSON the body must equal; nullptr: no body checked
};

Thumbup aThumbup() {
    Thumbup t;
    t.id = 0;
    t.userId = 1;
    t.thumbUpCount = 3;
    t.workId = 102;
    return t;
}

ToWork aToWork() {
    ToWork t;
    t.userId = 1;
    t.wenAn = QStringLiteral("apple");
    t.wenAnTran = QStringLiteral("苹果");
    t.cate = QStringLiteral("一年级,英语,单词本");
    return t;
}

CopyWork aCopy() {
    CopyWork c;
    c.workId = 103;
    c.myWorkCategory = QStringLiteral("一年级,语文,好句摘抄");
    return c;
}

AllWork aWork() {
    AllWork w;
    w.fromJson(Json::parse(R"({"id":104,"userId":1,"title":"T","wenAn":"x","articleX":"0.5","articleY":"0.25"})"));
    return w;
}

// A cache-first operation's shared answer as a value of its own, for the table below.
QCoro::Task<Json> valueOf(QCoro::Task<SharedAnswer> task) {
    const SharedAnswer answer = co_await std::move(task);
    co_return *answer;
}

// Percent-encoded UTF-8 of a text, as the paths carry it.
std::string enc(const QString& s) { return QUrl::toPercentEncoding(s).toStdString(); }

}  // namespace

class RepositoryShapeTest : public NetworkTest {};

TEST_F(RepositoryShapeTest, EveryOperationSendsItsRequest) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    const std::string cat = enc(QStringLiteral("一年级,语文,第一单元"));
    const std::vector<Shape> shapes = {
        {"getGrades", [] { return HomeRepository::getGrades(); }, "GET", "/api/MyWorkCategories/GetZuoYeCategory/1/1/zh/0", nullptr},
        {"getSubject", [] { return HomeRepository::getSubject(0); }, "GET", "/api/MyWorkCategories/GetZuoYeCategory/1/2/zh/0", nullptr},
        {"getDetailBySubject", [] { return HomeRepository::getDetailBySubject(2); }, "GET",
         "/api/MyWorkCategories/GetZuoYeCategory/1/6/zh/2", nullptr},
        {"addSubject", [] { return HomeRepository::addSubject(1, QStringLiteral("科学")); }, "POST", "/api/MyWorkCategories",
         R"({"id":0,"userID":"1","status":0,"type":2,"parentId":1,"name":"科学"})"},
        {"deleteSubject", [] { return HomeRepository::deleteSubject(999); }, "DELETE", "/api/MyWorkCategories/999", nullptr},
        {"myRecentList", [] { return HomeRepository::myRecentList(QStringLiteral("1")); }, "GET", "/api/MyWorks/1/3/0", nullptr},
        {"home getMyPlaylist", [] { return HomeRepository::getMyPlaylist(QStringLiteral("一年级,语文,第一单元"), 2); }, "GET", nullptr, nullptr},
        {"audiosList", [] { return valueOf(HomeRepository::audiosList(QStringLiteral("一年级;语文"))); }, "GET", nullptr, nullptr},
        {"home delMyWork", [] { return HomeRepository::delMyWork(135); }, "DELETE", "/api/MyWorks/135", nullptr},
        {"updateViewCount", [] { return ArticleRepository::updateViewCount(101); }, "PUT", "/api/MyWorks/AddViewCount/101/6", nullptr},
        {"article delMyWork", [] { return ArticleRepository::delMyWork(134); }, "DELETE", "/api/MyWorks/134", nullptr},
        {"delWork", [] { return ArticleRepository::delWork(133); }, "DELETE", "/api/PublishWork/133", nullptr},
        {"thumbups", [] { return ArticleRepository::thumbups(aThumbup()); }, "POST", "/api/Thumbups",
         R"({"id":0,"userId":1,"thumbUpCount":3,"workId":102,"createTime":null})"},
        {"article getMyPlaylist", [] { return ArticleRepository::getMyPlaylist(QString()); }, "GET",
         "/api/MyWorkCategories/GetMyPlaylist?userId=1&catName=", nullptr},
        {"article getMyPlaylist of another author", [] { return ArticleRepository::getMyPlaylist(QStringLiteral("默认"), QStringLiteral("2")); },
         "GET", nullptr, nullptr},
        {"addTextToWork", [] { return ArticleRepository::addTextToWork(aToWork()); }, "POST", "/api/PublishWork/addTextToWork?userLang=zh",
         R"({"userId":1,"wenAn":"apple","wenAnTran":"苹果","cate":"一年级,英语,单词本"})"},
        {"instantTranslate", [] { return ArticleRepository::instantTranslate(QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("Rain")); },
         "POST", "/api/Translate", R"({"lang":"en","targetLang":"zh","wenAn":"Rain"})"},
        {"translate Chinese", [] { return ArticleRepository::translate(101, QStringLiteral("春眠不觉晓")); }, "PUT", "/api/Articles/101",
         R"({"id":101,"lang":"zh","wenAn":"春眠不觉晓","targetLang":"en"})"},
        {"translate English", [] { return ArticleRepository::translate(103, QStringLiteral("An apple")); }, "PUT", "/api/Articles/103",
         R"({"id":103,"lang":"en","wenAn":"An apple","targetLang":"zh"})"},
        {"updateArticle", [] { return ArticleRepository::updateArticle(aWork()); }, "PUT", "/api/PublishWork", nullptr},
        {"copyWork", [] { return ArticleRepository::copyWork(aCopy()); }, "POST", "/api/MyWorks/copyWork",
         R"({"workId":103,"MyWorkCategory":"一年级,语文,好句摘抄"})"},
        {"article changeStatus", [] { return ArticleRepository::changeStatus(105, 9); }, "PUT", "/api/MyWorks/ChangeStatus/105?status=9", nullptr},
        {"favList", [] { return valueOf(ArticleRepository::favList()); }, "GET", "/api/Favorites/1", nullptr},
        {"allCat", [] { return CategoryRepository::allCat(); }, "GET", "/api/MyWorkCategories/GetAllWorkCategory/1", nullptr},
        {"cateList", [] { return CategoryRepository::cateList(); }, "GET", "/api/MyWorkCategories/1", nullptr},
        {"cateList of another user", [] { return CategoryRepository::cateList(QStringLiteral("2")); }, "GET", "/api/MyWorkCategories/2", nullptr},
        {"category changeStatus", [] { return CategoryRepository::changeStatus(105, 10); }, "PUT", "/api/MyWorks/ChangeStatus/105?Status=10", nullptr},
        {"addCate", [] { return CategoryRepository::addCate(QStringLiteral("错题本")); }, "POST", "/api/MyWorkCategories",
         R"({"id":0,"userID":"1","status":0,"name":"错题本"})"},
        {"userInfo", [] { return AuthRepository::userInfo(); }, "GET", "/api/Users/1", nullptr},
        {"updateUserInfo", [] { return AuthRepository::updateUserInfo(Json{{"id", 1}, {"Name", "demo"}, {"Email", "d@x.localhost"}}); }, "PUT",
         "/api/Users/1", R"({"id":1,"Name":"demo","Email":"d@x.localhost"})"},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const long before = s1().lastSeq();
        Json reply;
        ASSERT_NO_THROW(reply = run(s.call()));
        auto reqs = s1().requests(before);
        ASSERT_EQ(reqs.size(), 1u);
        const auto& r = reqs[0];
        EXPECT_EQ(r["method"], s.method);
        EXPECT_EQ(r["label"], "api");
        EXPECT_EQ(r["status"], 200) << r.dump();
        if (s.target) {
            EXPECT_EQ(r["target"], s.target);
        }
        if (s.body) {
            EXPECT_EQ(Json::parse(r["body"].get<std::string>()), Json::parse(s.body));
        }
    }
    // The targets that carry free text, checked decoded.
    auto all = s1().requests();
    auto find = [&](const std::string& prefix, int nth = 0) {
        for (auto& r : all)
            if (r["path"].get<std::string>().rfind(prefix, 0) == 0 && nth-- == 0) return r;
        return nlohmann::json();
    };
    auto home = find("/api/MyWorkCategories/GetMyPlaylist");
    EXPECT_EQ(home["target"], "/api/MyWorkCategories/GetMyPlaylist?userId=1&catName=" + cat + "&pageNumber=2&pageSize=150");
    auto other = find("/api/MyWorkCategories/GetMyPlaylist", 2);
    EXPECT_EQ(other["query"], (nlohmann::json{{"userId", "2"}, {"catName", "默认"}}));
    auto audios = find("/api/Audios/");
    EXPECT_EQ(audios["path"], "/api/Audios/1/" + enc(QStringLiteral("一年级;语文")) + "/0/100");
    auto update = find("/api/PublishWork");
    for (auto& r : all)
        if (r["method"] == "PUT" && r["path"] == "/api/PublishWork") update = r;
    Json updated = Json::parse(update["body"].get<std::string>());
    EXPECT_EQ(updated.size(), 24u);
    EXPECT_EQ(updated["articleX"], "0.5");

    // How each GET uses the response store. Cache first: asked again, the store answers and
    // no request goes out. Server first: asked again, the server is asked; when it then fails
    // the stored answer is the result (the second server is not tried). No cache: the server is
    // always asked and, when it fails, the next server answers (nothing was stored).
    enum class Mode { CacheFirst, ServerFirst, NoCache };
    const std::map<std::string, Mode> modes = {
        {"getGrades", Mode::ServerFirst},        {"getSubject", Mode::ServerFirst},
        {"getDetailBySubject", Mode::ServerFirst}, {"myRecentList", Mode::ServerFirst},
        {"home getMyPlaylist", Mode::ServerFirst}, {"audiosList", Mode::CacheFirst},
        {"article getMyPlaylist", Mode::ServerFirst}, {"article getMyPlaylist of another author", Mode::ServerFirst},
        {"favList", Mode::CacheFirst},            {"allCat", Mode::ServerFirst},
        {"cateList", Mode::ServerFirst},          {"cateList of another user", Mode::ServerFirst},
        {"userInfo", Mode::NoCache},
    };
    for (const Shape& s : shapes) {
        if (std::string(s.method) != "GET") continue;
        SCOPED_TRACE(s.name);
        const auto mode = modes.find(s.name);
        ASSERT_NE(mode, modes.end()) << "every GET states how it uses the store";
        const long before = s1().lastSeq();
        ASSERT_NO_THROW(run(s.call()));
        EXPECT_EQ(s1().requests(before).size(), mode->second == Mode::CacheFirst ? 0u : 1u);
        if (mode->second == Mode::CacheFirst) continue;
        ASSERT_TRUE(s1().fail(QStringLiteral("."), 500, 1));
        const size_t secondBefore = apiRequests(s2()).size();
        ASSERT_NO_THROW(run(s.call()));
        EXPECT_EQ(apiRequests(s2()).size() - secondBefore, mode->second == Mode::NoCache ? 1u : 0u);
        ASSERT_TRUE(s1().clearFaults());
    }
}

TEST_F(RepositoryShapeTest, NobodyLoggedInSendsZeroForTheUser) {
    run(HomeRepository::getGrades());
    run(ArticleRepository::favList());
    run(CategoryRepository::addCate(QStringLiteral("x")));
    auto reqs = apiRequests(s1());
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0]["path"], "/api/MyWorkCategories/GetZuoYeCategory/0/1/zh/0");
    EXPECT_EQ(reqs[1]["path"], "/api/Favorites/0");
    EXPECT_EQ(Json::parse(reqs[2]["body"].get<std::string>())["userID"], "0");
}

TEST_F(RepositoryShapeTest, GetGradesTakesTheStoredUserLanguage) {
    struct Case {
        const char* stored;
        veskLang before;
        veskLang after;
        const char* segment;
    };
    for (const Case c : {Case{"en", veskLang::zh, veskLang::en, "en"}, Case{"", veskLang::en, veskLang::en, "en"},
                         Case{"zh_TW", veskLang::en, veskLang::zh, "zh"}, Case{"zh_Hant", veskLang::zh, veskLang::zh_Hant, "zh_Hant"}}) {
        SCOPED_TRACE(c.stored);
        logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"), QString::fromLatin1(c.stored));
        AppConfig::localLang = c.before;
        const long before = s1().lastSeq();
        run(HomeRepository::getGrades());
        EXPECT_EQ(AppConfig::localLang, c.after);
        auto reqs = s1().requests(before);
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0]["path"], std::string("/api/MyWorkCategories/GetZuoYeCategory/1/1/") + c.segment + "/0");
    }
}

TEST_F(RepositoryShapeTest, LoginWithSpecialCharactersKeepsTwoSegments) {
    const QString password = QStringLiteral("lily/Pa+ss%老师");
    Json reply = run(AuthRepository::brellogin(QStringLiteral("lily"), password));
    EXPECT_EQ(reply["code"], 0) << reply.dump();
    EXPECT_EQ(reply["data"]["name"], "lily");
    auto reqs = apiRequests(s1());
    ASSERT_EQ(reqs.size(), 1u);
    const std::string path = reqs[0]["path"];
    EXPECT_EQ(path, "/api/Users/lily/" + enc(password));
    EXPECT_EQ(std::count(path.begin(), path.end(), '/'), 4);  // "", api, Users, name, password
    EXPECT_EQ(path.find('+'), std::string::npos);

    Json refused = run(AuthRepository::brellogin(QStringLiteral("lily"), QStringLiteral("wrong?#&")));
    EXPECT_EQ(refused["code"], 1);
    EXPECT_EQ(apiRequests(s1()).back()["path"], "/api/Users/lily/" + enc(QStringLiteral("wrong?#&")));
}

TEST_F(RepositoryShapeTest, CategoryPathsStayOneQueryValue) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    for (const QString& cate : {QStringLiteral("小五下学期,英文,单词本"), QStringLiteral("A&B=C#1+2")}) {
        const long before = s1().lastSeq();
        Json reply = run(CategoryRepository::changeCate(101, cate));
        EXPECT_EQ(reply["code"], 0);
        auto reqs = s1().requests(before);
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0]["target"], "/api/MyWorks/101?Cat=" + enc(cate));
        EXPECT_EQ(reqs[0]["query"], (nlohmann::json{{"Cat", cate.toStdString()}}));
    }
}

TEST_F(RepositoryShapeTest, PublishSendsFormWithoutNullFieldsAndReturnsNewWork) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    ApiPublishWorkBody body;
    body.userId = 1;
    body.wenAn = QStringLiteral("新的作品");
    body.photoFileName = QStringLiteral("stock1.jpg");
    body.articleX = 0.3;
    body.status = 10;
    body.myWorkCategory = QStringLiteral("一年级,语文,第一单元");
    Json reply = run(HomeRepository::publish(body, QString()));
    ASSERT_EQ(reply["code"], 0);
    auto r = apiRequests(s1()).back();
    EXPECT_EQ(r["target"], "/api/PublishWork?userLang=zh");
    std::map<std::string, std::string> parts;
    for (auto& p : r["parts"]) parts[p["name"]] = p.value("text", std::string("<file>"));
    EXPECT_EQ(parts, (std::map<std::string, std::string>{{"UserId", "1"},
                                                         {"WenAn", "新的作品"},
                                                         {"PhotoFileName", "stock1.jpg"},
                                                         {"ArticleX", "0.3"},
                                                         {"Status", "10"},
                                                         {"MyWorkCategory", "一年级,语文,第一单元"}}));

    // With both images: two file parts; the new work serves its uploaded picture.
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("photo.jpg")), tran = dir.filePath(QStringLiteral("tran.jpg"));
    for (const QString& f : {image, tran}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("\xff\xd8\xff\xe0 not really a jpeg");
    }
    Json withImages = run(HomeRepository::publish(body, image, tran));
    ASSERT_EQ(withImages["code"], 0);
    EXPECT_GT(withImages["data"]["id"].get<qint64>(), 0);
    EXPECT_EQ(withImages["data"]["userId"], 1);
    auto files = apiRequests(s1()).back()["parts"];
    int fileParts = 0;
    for (auto& p : files)
        if (!p["filename"].get<std::string>().empty()) {
            ++fileParts;
            EXPECT_TRUE(p["name"] == "File" || p["name"] == "FileTran");
        }
    EXPECT_EQ(fileParts, 2);
}

TEST_F(RepositoryShapeTest, UploadAudioSendsMp3WithWorkAndLanguage) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("myaudio_106_1_en.mp3"));
    QFile out(mp3);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("ID3 fake mp3");
    out.close();
    run(ArticleRepository::uploadAudio(106, mp3, QStringLiteral("en")));
    auto r = apiRequests(s1()).back();
    EXPECT_EQ(r["method"], "PUT");
    EXPECT_EQ(r["path"], "/api/PublishWork/106");
    std::map<std::string, nlohmann::json> parts;
    for (auto& p : r["parts"]) parts[p["name"]] = p;
    EXPECT_EQ(parts["File"]["filename"], "myaudio_106_1_en.mp3");
    EXPECT_EQ(parts["WorkId"]["text"], "106");
    EXPECT_EQ(parts["Lang"]["text"], "en");
}

TEST_F(RepositoryShapeTest, ChangesHoldOnTheServerWhileItRuns) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    const qint64 before = run(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorks/1/3/0"))))["data"]["works"].size();
    Json added = run(ArticleRepository::addTextToWork(aToWork()));
    ASSERT_EQ(added["code"], 0);
    const qint64 id = added["data"].get<qint64>();
    auto works = run(HomeRepository::myRecentList(QStringLiteral("1")))["data"]["works"];
    EXPECT_EQ(static_cast<qint64>(works.size()), before + 1);
    EXPECT_EQ(run(ArticleRepository::delMyWork(id))["code"], 0);
    EXPECT_EQ(static_cast<qint64>(run(HomeRepository::myRecentList(QStringLiteral("1")))["data"]["works"].size()), before);
}

TEST_F(RepositoryShapeTest, AddCateWithEveryServerDownCompletesWithTrue) {
    ASSERT_TRUE(s1().refuse());
    ASSERT_TRUE(s2().fail(QStringLiteral("."), 503));
    Json result;
    ASSERT_NO_THROW(result = run(CategoryRepository::addCate(QStringLiteral("x"))));
    EXPECT_EQ(result, Json(true));
    // The failure is not silent: the user is told that nothing answered.
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("请求失败，请重试"));
    EXPECT_THROW(run(ArticleRepository::delWork(101)), ApiException);
    EXPECT_THROW(run(HomeRepository::getGrades()), ApiException);
}

TEST_F(RepositoryShapeTest, CateListRefusesAListFavListPassesItOn) {
    // A server answering 200 with a JSON list where an object belongs.
    ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/MyWorkCategories/0$"), 200, nlohmann::json::array({1, 2})));
    EXPECT_THROW(run(CategoryRepository::cateList()), ModelTypeError);
    const SharedAnswer fav = run(ArticleRepository::favList());
    ASSERT_NE(fav, nullptr);
    EXPECT_TRUE(fav->is_array());
}

TEST_F(RepositoryShapeTest, DelUserDeletesTheCurrentUser) {
    logIn(3, QStringLiteral("tok-xm-9d1c3e5f7a2b4680"));
    Json reply = run(AuthRepository::delUser());
    EXPECT_EQ(reply["code"], 0);
    auto r = apiRequests(s1()).back();
    EXPECT_EQ(r["method"], "DELETE");
    EXPECT_EQ(r["path"], "/api/Users/3");
    EXPECT_EQ(r["authorization"], "Bearer tok-xm-9d1c3e5f7a2b4680");
}

// The devserver as the tests and the run command rely on it: its faults, refusing
// connections, the served files, access checks and state kept while it runs.
#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "network/base/http_client.h"
#include "support/devserver_instance.h"

namespace {

using ferrolux_test::DevserverInstance;

HttpResponse send(const QString& url, const QByteArray& method = "GET", const QByteArray& auth = {}) {
    HttpRequest r;
    r.method = method;
    r.url = QUrl(url, QUrl::StrictMode);
    if (!auth.isEmpty()) r.setHeader("Authorization", auth);
    r.connectTimeoutMs = 5000;
    r.receiveTimeoutMs = 10000;
    return QCoro::waitFor(HttpClient::send(r));
}

class DevserverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new DevserverInstance(QStringLiteral("d1"));
        ASSERT_TRUE(server->start());
    }
    void SetUp() override {
        ASSERT_TRUE(server->reset());
        ASSERT_TRUE(server->accept());
        ferrolux_test::TrustOnly({server});
    }
    static QString api(const QString& path) { return server->urlFor(QStringLiteral("api")) + path; }
    static QString file(const QString& path) { return server->baseUrl() + path; }
    static DevserverInstance* server;
};
DevserverInstance* DevserverTest::server = nullptr;

TEST_F(DevserverTest, FaultLimitedToTimesThenRouteAnswersAgain) {
    ASSERT_TRUE(server->fail(QStringLiteral("^/api/Favorites/"), 503, 2));
    EXPECT_EQ(send(api(QStringLiteral("/api/Favorites/1"))).status, 503);
    EXPECT_EQ(send(api(QStringLiteral("/api/Favorites/1"))).status, 503);
    EXPECT_EQ(send(api(QStringLiteral("/api/Favorites/1"))).status, 200);
    auto log = server->requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["fault"], "status");
    EXPECT_FALSE(log[2].contains("fault"));
}

TEST_F(DevserverTest, RefuseClosesThePortUntilAccept) {
    ASSERT_TRUE(server->refuse());
    HttpResponse refused = send(api(QStringLiteral("/api/Favorites/1")));
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.isEmpty());
    ASSERT_TRUE(server->accept());
    EXPECT_EQ(send(api(QStringLiteral("/api/Favorites/1"))).status, 200);
}

TEST_F(DevserverTest, ServesVoiceListImagesAudioAndTextbooks) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/tarnwickApp/audiosample.json", "application/json"},
        {"/playerbgimages/work101.jpg", "image/jpeg"},
        {"/playerbgimages/%E6%B3%8A%E5%B2%A9%E7%94%A8%E6%88%B7%E4%B8%8A%E4%BC%A0/Audio/work101_zh.mp3", "audio/mpeg"},
        {"/tarnwickApp/%E4%B8%AD%E5%9B%BD%E6%95%99%E6%9D%90%E7%94%B5%E5%AD%90%E7%89%88/"
         "%E4%B8%80%E5%B9%B4%E7%BA%A7%E8%AF%AD%E6%96%87%E4%B8%8A%E5%86%8C.pdf",
         "application/pdf"},
    };
    for (const auto& c : cases) {
        HttpResponse r = send(file(QString::fromLatin1(c.path)));
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_TRUE(r.contentType.startsWith(c.type)) << c.path << " " << r.contentType.constData();
        EXPECT_GT(r.body.size(), 100) << c.path;
    }
}

TEST_F(DevserverTest, FileNamesCannotLeaveTheMediaFolder) {
    for (const char* path : {"/playerbgimages/..%2F..%2F..%2Fetc%2Fpasswd", "/playerbgimages/x/..%2F..%2Fdata%2Fusers.json",
                             "/tarnwickApp/%E4%B8%AD%E5%9B%BD%E6%95%99%E6%9D%90%E7%94%B5%E5%AD%90%E7%89%88/..%2F..%2Fdata%2Fusers.json"}) {
        HttpResponse r = send(file(QString::fromLatin1(path)));
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_FALSE(r.body.contains("password")) << path;
    }
}

TEST_F(DevserverTest, UserRecordNeedsTheUsersToken) {
    EXPECT_EQ(send(api(QStringLiteral("/api/Users/1"))).status, 401);
    EXPECT_EQ(send(api(QStringLiteral("/api/Users/1")), "GET", "Bearer tok-lily-2b8e6d0c4a9f1357").status, 401);
    HttpResponse ok = send(api(QStringLiteral("/api/Users/1")), "GET", "Bearer tok-demo-7f3a9c21e5b84d06");
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.body.contains("\"name\":\"demo\""));
    EXPECT_EQ(send(api(QStringLiteral("/api/Users/1")), "DELETE", "Bearer wrong").status, 401);
}

TEST_F(DevserverTest, ChangesHoldWhileItRuns) {
    EXPECT_EQ(send(api(QStringLiteral("/api/MyWorks/ChangeStatus/102?Status=9")), "PUT").status, 200);
    HttpResponse list = send(api(QStringLiteral("/api/MyWorks/1/3/0")));
    ASSERT_EQ(list.status, 200);
    auto works = nlohmann::json::parse(list.body.toStdString())["data"]["works"];
    bool seen = false;
    for (auto& w : works)
        if (w["id"] == 102) {
            seen = true;
            EXPECT_EQ(w["status"], 9);
        }
    EXPECT_TRUE(seen);
}

TEST_F(DevserverTest, SeveralInstancesRunAtOnceWithTheirOwnCertificates) {
    DevserverInstance other(QStringLiteral("d2"));
    ASSERT_TRUE(other.start());
    EXPECT_NE(other.port(), server->port());
    ferrolux_test::TrustOnly({&other});
    EXPECT_EQ(send(other.urlFor(QStringLiteral("api")) + QStringLiteral("/api/Favorites/1")).status, 200);
    // Each instance's certificate is its own: trusting one does not trust the other.
    EXPECT_EQ(send(api(QStringLiteral("/api/Favorites/1"))).status, 0);
    EXPECT_TRUE(server->requests().empty());
}

}  // namespace

TEST_F(DevserverTest, OnlyItsOwnerChangesAWork) {
    struct Case {
        const char* method;
        const char* path;
    };
    // Work 16010 belongs to lily (user 2).
    const std::vector<Case> changes = {{"PUT", "/api/MyWorks/ChangeStatus/16010?status=9"},
                                       {"PUT", "/api/MyWorks/16010?Cat=a,b,c"},
                                       {"DELETE", "/api/MyWorks/16010"}};
    auto code = [](const HttpResponse& r) { return nlohmann::json::parse(r.body.toStdString(), nullptr, false).value("code", -1); };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.path);
        for (const QByteArray& stranger : {QByteArray("Bearer tok-demo-7f3a9c21e5b84d06"), QByteArray("Bearer b7e2d94a1f0c8e37")}) {
            const HttpResponse refused = send(api(QString::fromUtf8(c.path)), c.method, stranger);
            EXPECT_EQ(refused.status, 200);
            EXPECT_EQ(code(refused), 403);
        }
    }
    HttpRequest update;
    update.method = "PUT";
    update.url = QUrl(api(QStringLiteral("/api/PublishWork")));
    update.setHeader("Authorization", "Bearer tok-demo-7f3a9c21e5b84d06");
    update.setHeader("Content-Type", "application/json");
    update.body = nlohmann::ordered_json{{"id", 16010}, {"wenAn", "changed"}};
    EXPECT_EQ(code(QCoro::waitFor(HttpClient::send(update))), 403);
    update.setHeader("Authorization", "Bearer tok-lily-2b8e6d0c4a9f1357");
    EXPECT_EQ(code(QCoro::waitFor(HttpClient::send(update))), 0);
    EXPECT_EQ(code(send(api(QStringLiteral("/api/MyWorks/ChangeStatus/16010?status=10")), "PUT", "Bearer tok-lily-2b8e6d0c4a9f1357")), 0);
}

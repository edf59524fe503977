// The transport's two time-outs, with short values: a peer that accepts the connection but
// never completes the TLS handshake, and a server that answers too late.
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include "network/base/http_client.h"
#include "support/loopback_server.h"
#include "network_fixture.h"

using namespace network_test;

class HttpClientTest : public NetworkTest {};

TEST_F(HttpClientTest, ConnectionThatNeverGetsReadyTimesOut) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    HttpRequest r;
    r.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort()));
    r.connectTimeoutMs = 300;
    r.receiveTimeoutMs = 0;
    QElapsedTimer t;
    t.start();
    HttpResponse res = run(HttpClient::send(r));
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(res.error.contains(QStringLiteral("connection timed out"))) << res.error.toStdString();
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(HttpClientTest, AnswerSlowerThanReceiveTimeOutFails) {
    ASSERT_TRUE(s1().delay(QStringLiteral("^/api/Favorites/"), 1500));
    HttpRequest r;
    r.url = QUrl(s1().urlFor(QStringLiteral("api")) + QStringLiteral("/api/Favorites/1"));
    r.connectTimeoutMs = 5000;
    r.receiveTimeoutMs = 300;
    HttpResponse slow = run(HttpClient::send(r));
    EXPECT_FALSE(slow.ok());
    EXPECT_TRUE(slow.error.contains(QStringLiteral("timed out"))) << slow.error.toStdString();
    r.receiveTimeoutMs = 5000;
    EXPECT_TRUE(run(HttpClient::send(r)).ok());
}

namespace {
using ferrolux_test::LoopbackServer;

QByteArray redirectTo(int status, const QString& location) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location.toUtf8() +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

QByteArray okJson() {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"code\":0}\n";
}

struct RedirectCase {
    const char* name;
    QByteArray method;
    int status;
    bool otherServer;           // the redirect leads to another origin (another port)
    QByteArray expectedMethod;  // of the request that follows the redirect
    bool bodyKept;
};

class RedirectTest : public ::testing::TestWithParam<RedirectCase> {};
}  // namespace

// The bearer token goes only to the origin it was given for: a redirect to another origin is
// followed without it; one within the origin keeps it.
TEST_P(RedirectTest, AuthorizationNeverCrossesToAnotherOrigin) {
    const RedirectCase c = GetParam();
    LoopbackServer first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    second.answer = [](const auto&) { return okJson(); };
    first.answer = [&](const LoopbackServer::Seen& s) {
        if (s.path == "/moved") return okJson();
        return redirectTo(c.status, c.otherServer ? second.base() + QStringLiteral("/moved") : QStringLiteral("/moved"));
    };
    HttpRequest r;
    r.method = c.method;
    r.url = QUrl(first.base() + QStringLiteral("/start"));
    r.setHeader("Authorization", "Bearer tok-redirect-4c1d");
    if (c.method == "POST") r.body = nlohmann::ordered_json{{"a", 1}};
    const HttpResponse res = run(HttpClient::send(r));
    EXPECT_TRUE(res.ok()) << res.error.toStdString();
    LoopbackServer& target = c.otherServer ? second : first;
    ASSERT_EQ(target.seen.size(), c.otherServer ? 1u : 2u);
    const LoopbackServer::Seen& followed = target.seen.back();
    EXPECT_EQ(followed.path, "/moved");
    EXPECT_EQ(followed.method, c.expectedMethod);
    EXPECT_EQ(followed.authorization, c.otherServer ? QByteArray() : QByteArray("Bearer tok-redirect-4c1d"));
    EXPECT_EQ(followed.body, c.bodyKept ? QByteArray(R"({"a":1})") : QByteArray());
    EXPECT_EQ(first.seen.front().authorization, "Bearer tok-redirect-4c1d");
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, RedirectTest,
    ::testing::Values(RedirectCase{"FoundToAnotherOrigin", "GET", 302, true, "GET", false},
                      RedirectCase{"FoundWithinTheOrigin", "GET", 302, false, "GET", false},
                      RedirectCase{"PermanentToAnotherOrigin", "GET", 301, true, "GET", false},
                      RedirectCase{"TemporaryPostToAnotherOrigin", "POST", 307, true, "POST", true},
                      RedirectCase{"SeeOtherAfterPost", "POST", 303, true, "GET", false},
                      RedirectCase{"PermanentPostWithinTheOrigin", "POST", 308, false, "POST", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedirectLimit, EndlessRedirectsEndWithAFailure) {
    LoopbackServer loop;
    ASSERT_TRUE(loop.start());
    loop.answer = [](const auto&) { return redirectTo(302, QStringLiteral("/again")); };
    HttpRequest r;
    r.url = QUrl(loop.base() + QStringLiteral("/again"));
    const HttpResponse res = run(HttpClient::send(r));
    EXPECT_FALSE(res.ok());
    EXPECT_LE(loop.seen.size(), 25u);
}

// Proxy answers are kept for a while per destination; a proxy the application sets is still
// the one requests go through.
TEST(Proxy, TheApplicationsProxyCarriesTheRequest) {
    LoopbackServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.answer = [](const auto&) {
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    };
    const QUrl proxyUrl(proxy.base());
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyUrl.host(), quint16(proxyUrl.port())));
    HttpRequest r;
    r.url = QUrl(QStringLiteral("http://through-the-proxy.invalid/page"));
    r.connectTimeoutMs = 5000;
    const HttpResponse first = run(HttpClient::send(r));
    const HttpResponse again = run(HttpClient::send(r));  // answered from the kept proxy answer
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    EXPECT_TRUE(first.ok()) << first.error.toStdString();
    EXPECT_TRUE(again.ok()) << again.error.toStdString();
    ASSERT_EQ(proxy.seen.size(), 2u);
    EXPECT_EQ(proxy.seen[0].path, QByteArray("http://through-the-proxy.invalid/page"));
    EXPECT_EQ(proxy.seen[1].path, QByteArray("http://through-the-proxy.invalid/page"));
}

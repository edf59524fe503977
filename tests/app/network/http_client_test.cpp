// The transport's two time-outs, with short values: a peer that accepts the connection but
// never completes the TLS handshake, and a server that answers too late. What the transport
// on the calling thread owns: kept connections (reused; closed by the server between two
// requests), chunked answers, a receive time-out that starts again with every chunk, TLS
// trust and its changes, redirects and proxies.
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <set>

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

// Two requests in a row go over one kept connection (the devserver logs the client's port,
// one per connection).
TEST_F(HttpClientTest, RequestsInARowShareOneConnection) {
    HttpRequest r;
    r.url = QUrl(s1().urlFor(QStringLiteral("api")) + QStringLiteral("/api/Favorites/1"));
    ASSERT_TRUE(run(HttpClient::send(r)).ok());
    ASSERT_TRUE(run(HttpClient::send(r)).ok());
    const auto seen = apiRequests(s1());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].value("remotePort", 0), seen[1].value("remotePort", 1));
}

// The caller's continuation runs from the event loop, never inside send() itself, however
// soon the outcome is known (an answer on a kept connection, a refused connect, an address
// the transport cannot serve): code that starts a request in an event handler (a click) goes
// on before the outcome is handled, as it did when requests ran on a thread of their own.
TEST_F(HttpClientTest, OutcomeIsNeverHandledInsideTheCallThatSends) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusingPort = closed.serverPort();
    closed.close();
    const std::pair<QString, bool> cases[] = {
        {s1().urlFor(QStringLiteral("api")) + QStringLiteral("/api/Favorites/1"), true},
        {QStringLiteral("http://127.0.0.1:%1/").arg(refusingPort), false},
        {QStringLiteral("ftp://127.0.0.1:%1/").arg(refusingPort), false},
    };
    for (const auto& [url, answered] : cases) {
        HttpRequest r;
        r.url = QUrl(url);
        run(HttpClient::send(r));  // a kept connection where there can be one
        for (int i = 0; i < 5; ++i) {
            QCoro::Task<HttpResponse> task = HttpClient::send(r);
            EXPECT_FALSE(task.isReady()) << url.toStdString() << ": handled inside send()";
            EXPECT_EQ(run(std::move(task)).ok(), answered) << url.toStdString();
        }
    }
}

// A request under way when the trust setting changes (which replaces the pool of connections)
// still ends with its answer; the request after the change is answered too.
TEST_F(HttpClientTest, ARequestRunningWhenTheTrustChangesGetsItsAnswer) {
    ASSERT_TRUE(s1().delay(QStringLiteral("^/api/Favorites/"), 400));
    HttpRequest slow;
    slow.url = QUrl(s1().urlFor(QStringLiteral("api")) + QStringLiteral("/api/Favorites/1"));
    QCoro::Task<HttpResponse> pending = HttpClient::send(slow);  // runs until it waits for the answer
    ferrolux_test::TrustOnly({&s2(), &s1()});  // the same certificates named in another order: a new setting
    HttpRequest other;
    other.url = QUrl(s2().urlFor(QStringLiteral("api")) + QStringLiteral("/api/Favorites/1"));
    const HttpResponse second = run(HttpClient::send(other));
    const HttpResponse first = run(std::move(pending));
    EXPECT_TRUE(first.ok()) << first.error.toStdString();
    EXPECT_TRUE(second.ok()) << second.error.toStdString();
}

struct TrustCase {
    const char* name;
    bool connectedWhileTrusted;  // a connection to the server was made and kept before
};

class UntrustedServerTest : public NetworkTest, public ::testing::WithParamInterface<TrustCase> {};

// A server whose certificate is not trusted gets no request; a connection kept from while it
// was trusted is not used once the setting no longer trusts it.
TEST_P(UntrustedServerTest, TlsToAServerNotTrustedFails) {
    HttpRequest r;
    r.url = QUrl(s2().urlFor(QStringLiteral("api")) + QStringLiteral("/api/Favorites/1"));
    r.connectTimeoutMs = 5000;
    if (GetParam().connectedWhileTrusted) {
        ASSERT_TRUE(run(HttpClient::send(r)).ok());
    }
    const size_t before = apiRequests(s2()).size();
    ferrolux_test::TrustOnly({&s1()});
    const HttpResponse res = run(HttpClient::send(r));
    EXPECT_FALSE(res.ok());
    EXPECT_EQ(res.status, 0);
    EXPECT_FALSE(res.error.isEmpty());
    EXPECT_EQ(apiRequests(s2()).size(), before);
    HttpRequest trusted;
    trusted.url = QUrl(s1().urlFor(QStringLiteral("api")) + QStringLiteral("/api/Favorites/1"));
    const HttpResponse fine = run(HttpClient::send(trusted));
    EXPECT_TRUE(fine.ok()) << fine.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Trust, UntrustedServerTest,
                         ::testing::Values(TrustCase{"NeverTrusted", false}, TrustCase{"NoLongerTrusted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A loopback HTTP server whose answers the test writes itself, piece by piece and in its own
// time: `onRequest` gets the connection and the number of the request on it (1 for the first).
class ScriptedServer {
public:
    std::function<void(QTcpSocket*, int)> onRequest;
    int connections = 0;
    int requests = 0;

    bool start() {
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                auto onThisConnection = std::make_shared<int>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, onThisConnection] {
                    *buffer += socket->readAll();
                    for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
                        buffer->remove(0, end + 4);
                        ++requests;
                        onRequest(socket, ++*onThisConnection);
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return _server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/page").arg(_server.serverPort()); }

private:
    QTcpServer _server;
};

const QByteArray kKeptAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

// Writes `pieces` as the chunks of one chunked answer, each after its delay (ms) from the one before.
void writeChunked(QTcpSocket* socket, const std::vector<std::pair<int, QByteArray>>& pieces) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
    int at = 0;
    for (const auto& [delay, piece] : pieces) {
        at += delay;
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        QTimer::singleShot(at, socket, [socket, chunk] { socket->write(chunk); });
    }
    QTimer::singleShot(at, socket, [socket] { socket->write("0\r\n\r\n"); });
}

enum class Close { AfterAnswering, OnTheNextRequest, ResetOnTheNextRequest };

struct KeptConnectionCase {
    const char* name;
    Close close;
    int requestsSeen;  // by the server, the one dropped on a closing connection included
};

class ClosedKeptConnectionTest : public ::testing::TestWithParam<KeptConnectionCase> {};

}  // namespace

// The server closes a kept connection between two requests, or as the next request arrives
// on it: the second request is still answered, over a new connection.
TEST_P(ClosedKeptConnectionTest, TheNextRequestIsStillAnswered) {
    const KeptConnectionCase c = GetParam();
    ScriptedServer server;
    ASSERT_TRUE(server.start());
    server.onRequest = [&](QTcpSocket* socket, int n) {
        if (n > 1) {
            if (c.close == Close::ResetOnTheNextRequest)
                socket->abort();
            else
                socket->disconnectFromHost();
            return;
        }
        socket->write(kKeptAnswer);
        if (c.close == Close::AfterAnswering) socket->disconnectFromHost();
    };
    HttpRequest r;
    r.url = QUrl(server.url());
    const HttpResponse first = run(HttpClient::send(r));
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(50)));  // a close has arrived by now
    const HttpResponse second = run(HttpClient::send(r));
    EXPECT_TRUE(second.ok()) << second.error.toStdString();
    EXPECT_EQ(second.body, "ok");
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(server.requests, c.requestsSeen);
}

INSTANTIATE_TEST_SUITE_P(KeptConnections, ClosedKeptConnectionTest,
                         ::testing::Values(KeptConnectionCase{"ClosedAfterAnswering", Close::AfterAnswering, 2},
                                           KeptConnectionCase{"ClosedOnTheNextRequest", Close::OnTheNextRequest, 3},
                                           KeptConnectionCase{"ResetOnTheNextRequest", Close::ResetOnTheNextRequest, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chunked answer arrives whole: chunks of many sizes, some larger than a socket read, some
// split across the server's writes by time.
TEST(ChunkedAnswer, ArrivesWholeAndInOrder) {
    ScriptedServer server;
    ASSERT_TRUE(server.start());
    std::vector<std::pair<int, QByteArray>> pieces;
    QByteArray expected;
    const int sizes[] = {1, 7, 100, 4095, 16384, 16385, 70000, 131072, 3, 2};
    int i = 0;
    for (int size : sizes) {
        QByteArray piece = QByteArray::number(i) + ':' + QByteArray(size, char('a' + i));
        pieces.emplace_back(i % 3 == 0 ? 20 : 0, piece);
        expected += piece;
        ++i;
    }
    server.onRequest = [&](QTcpSocket* socket, int) { writeChunked(socket, pieces); };
    HttpRequest r;
    r.url = QUrl(server.url());
    const HttpResponse res = run(HttpClient::send(r));
    EXPECT_TRUE(res.ok()) << res.error.toStdString();
    EXPECT_EQ(res.contentType, "text/plain");
    EXPECT_EQ(res.body.size(), expected.size());
    EXPECT_TRUE(res.body == expected);
}

namespace {
struct TrickleCase {
    const char* name;
    std::vector<int> gapsMs;  // before each chunk of the answer
    bool answered;
};

class ReceiveTimeOutTest : public ::testing::TestWithParam<TrickleCase> {};
}  // namespace

// The receive time-out counts from the last bytes that came: a slow answer whose chunks keep
// coming is not cut off, a pause longer than the time-out is.
TEST_P(ReceiveTimeOutTest, CountsFromTheLastBytes) {
    const TrickleCase c = GetParam();
    ScriptedServer server;
    ASSERT_TRUE(server.start());
    std::vector<std::pair<int, QByteArray>> pieces;
    QByteArray expected;
    for (size_t i = 0; i < c.gapsMs.size(); ++i) {
        pieces.emplace_back(c.gapsMs[i], "piece " + QByteArray::number(qulonglong(i)) + '\n');
        expected += pieces.back().second;
    }
    server.onRequest = [&](QTcpSocket* socket, int) { writeChunked(socket, pieces); };
    HttpRequest r;
    r.url = QUrl(server.url());
    r.receiveTimeoutMs = 500;
    QElapsedTimer t;
    t.start();
    const HttpResponse res = run(HttpClient::send(r));
    if (c.answered) {
        EXPECT_TRUE(res.ok()) << res.error.toStdString();
        EXPECT_EQ(res.body, expected);
        EXPECT_GT(t.elapsed(), r.receiveTimeoutMs);  // longer in all than the time-out
    } else {
        EXPECT_FALSE(res.ok());
        EXPECT_EQ(res.error, QStringLiteral("receive timed out after 500 ms"));
        EXPECT_LT(t.elapsed(), 1500);
    }
}

INSTANTIATE_TEST_SUITE_P(Trickles, ReceiveTimeOutTest,
                         ::testing::Values(TrickleCase{"SteadyChunks", {0, 150, 150, 150, 150, 150, 150, 150}, true},
                                           TrickleCase{"PauseLongerThanTheTimeOut", {0, 100, 2000}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A request still waiting for its answer when the program ends (the thread's pool of
// connections goes with the application object) leaves quietly: the process ends normally
// after this test, which ctest runs in a process of its own.
TEST(ProgramEnd, ARequestStillWaitingLeavesQuietly) {
    auto* silent = new QTcpServer;  // kept to the end: the connection stays open, unanswered
    ASSERT_TRUE(silent->listen(QHostAddress::LocalHost));
    HttpRequest r;
    r.url = QUrl(QStringLiteral("http://127.0.0.1:%1/never").arg(silent->serverPort()));
    r.connectTimeoutMs = 0;
    r.receiveTimeoutMs = 0;
    auto* pending = new QCoro::Task<HttpResponse>(HttpClient::send(r));  // never awaited
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_FALSE(pending->isReady());
}

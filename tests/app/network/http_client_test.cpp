// The transport's two time-outs, with short values: a peer that accepts the connection but
// never completes the TLS handshake, and a server that answers too late.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include "network/base/http_client.h"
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

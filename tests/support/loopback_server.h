#pragma once
// A plain HTTP server on loopback for tests that need answers the devserver does not give
// (redirects, cut-off bodies): each request is answered with the bytes `answer` gives, and
// what it received is kept. Every answer closes its connection.
#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <vector>

namespace ferrolux_test {

class LoopbackServer {
public:
    struct Seen {
        QByteArray method, path, authorization, body;
    };
    std::function<QByteArray(const Seen&)> answer;
    std::vector<Seen> seen;

    bool start();
    // "http://127.0.0.1:<port>"
    QString base() const;

private:
    QTcpServer _server;
};

}  // namespace ferrolux_test

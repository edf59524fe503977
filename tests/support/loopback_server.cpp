/*
 * Answers HTTP requests from the event loop of the thread that started it. Bytes gather in a
 * buffer for each connection until head and body are complete; the request is then kept in seen,
 * passed to answer and the connection closed. Without an answer function the reply is an empty
 * 404.
 */
#include "support/loopback_server.h"

#include <QTcpSocket>
#include <memory>

namespace ferrolux_test {

bool LoopbackServer::start() {
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            // The lambda shares ownership of the buffer, so partial requests survive between
            // readyRead signals.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0) return;
                Seen s;
                const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                s.method = first.value(0);
                s.path = first.value(1);
                qsizetype length = 0;
                for (const QByteArray& line : lines.mid(1)) {
                    const qsizetype colon = line.indexOf(':');
                    const QByteArray name = line.left(colon).trimmed().toLower();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    if (name == "authorization") s.authorization = value;
                    if (name == "content-length") length = value.toLongLong();
                }
                // The 4 is the blank line's length: a head of 100 bytes with a content length of
                // 20 needs 124 bytes, and until then the handler waits for more.
                if (buffer->size() < headEnd + 4 + length) return;
                s.body = buffer->mid(headEnd + 4, length);
                buffer->clear();
                seen.push_back(s);
                socket->write(answer ? answer(s) : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
                // Qt sends the bytes still waiting to be written before it closes the socket.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return _server.listen(QHostAddress::LocalHost);
}

QString LoopbackServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

}  // namespace ferrolux_test

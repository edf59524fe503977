#pragma once
// The HTTP transport under Api and the server probe: one request, with a connection
// time-out and a receive time-out, over the process's shared connection pool. TLS is
// always verified; the only extra certificates trusted are those named by the
// FERROLUX_EXTRA_CA_CERTS setting (PEM files separated by ":"), which only development and
// test configurations set.
//
// Requests run on the calling thread, over libcurl's multi interface driven by this thread's
// event loop, with one connection pool per thread kept for the process. The toolkit's
// QNetworkAccessManager, which runs HTTP on a thread of its own and hands every chunk back to
// the UI thread, cost 5.6-6.9 ms for a 108 KB answer on a kept TLS connection to the local
// devserver where a plain keep-alive libcurl client took 4.3-5.3 ms (bench/bench_network).
// It still carries multipart forms and requests that the application's proxy settings send
// through a proxy. Redirects are followed by this class, never by the transport.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "network/base/resource.h"

struct APP_EXPORT HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    Resource::Body body;
    int connectTimeoutMs = 15000;  // 0: none
    int receiveTimeoutMs = 120000;  // 0: none

    QByteArray header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct APP_EXPORT HttpResponse {
    int status = 0;  // 0: no reply (connection failure, time-out)
    QByteArray body;
    QByteArray contentType;
    QUrl finalUrl;
    QString error;  // empty on a reply with a success status

    bool ok() const { return status >= 200 && status < 300 && error.isEmpty(); }
};

class APP_EXPORT HttpClient {
public:
    // Sends one request; never throws for network or status failures (see `error`).
    static QCoro::Task<HttpResponse> send(HttpRequest request);
    // The TLS configuration of every request: the system's trust plus the extra certificates.
    static QSslConfiguration sslConfiguration();
};

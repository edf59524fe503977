#pragma once
// A plain HTTP client for the outside services (token, model, OCR): a new network manager
// for each call, the client's default options (no time-outs), none of the app server
// client's interceptors, fail-over or cache. It trusts the system's certificates plus
// those named by the FERROLUX_EXTRA_CA_CERTS setting (development and tests only), as
// the app server client does.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QNetworkAccessManager;

struct APP_EXPORT PlainHttpReply {
    int status = 0;     // 0: no reply
    QByteArray contentType;
    QByteArray body;
    QString error;      // empty on a 2xx reply; never holds the request's query

    bool ok() const { return error.isEmpty(); }
};

class APP_EXPORT PlainHttpClient {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    using Fields = QList<QPair<QString, QString>>;

    static QCoro::Task<PlainHttpReply> get(QUrl url, Headers headers = {});
    // The same through a manager the caller keeps, for a series of requests to one service.
    static QCoro::Task<PlainHttpReply> get(std::shared_ptr<QNetworkAccessManager> manager, QUrl url,
                                           Headers headers = {});
    static QCoro::Task<PlainHttpReply> post(QUrl url, QByteArray body, Headers headers = {});
    // A multipart/form-data body, one text part per field, in the given order.
    static QCoro::Task<PlainHttpReply> postMultipart(QUrl url, Fields fields, Headers headers = {});

    // A base address setting joined with a path: "https://host[:port]" + "/path".
    static QUrl serviceUrl(const QString& settingKey, const QString& path);
};

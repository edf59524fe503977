/*
 * Sends single HTTP requests and gathers each outcome into a plain reply value. The public calls
 * build a request with makeRequest, start it on a network manager and hand both to finish, which
 * waits, copies out status, type and body, and composes the error text. Network failures therefore
 * arrive as data in the reply.
 */
#include "utils/plain_http_client.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

#include "config/deploy_settings.h"
#include "network/base/http_client.h"

namespace {

QNetworkRequest makeRequest(const QUrl& url, const PlainHttpClient::Headers& headers) {
    QNetworkRequest request(url);
    request.setSslConfiguration(HttpClient::sslConfiguration());
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    return request;
}

// `manager` is held until the reply has finished.
QCoro::Task<PlainHttpReply> finish(std::shared_ptr<QNetworkAccessManager> manager, QNetworkReply* raw) {
    // Locals of a coroutine go before its parameters, so the reply is deleted while its manager
    // still exists. The other order would delete it twice, as the manager is its parent.
    std::unique_ptr<QNetworkReply> reply(raw);
    co_await qCoro(reply.get()).waitForFinished();
    PlainHttpReply out;
    // Without an HTTP answer the attribute is invalid and toInt() gives 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError || out.status < 200 || out.status > 299) {
        // Qt's error text repeats the whole address; keep only scheme, host and path.
        QString text = reply->errorString();
        // The address can appear in readable or in percent-encoded form, so both are replaced.
        // Otherwise a key passed in the query could reach a log through the error text.
        text.replace(reply->url().toString(), reply->url().toString(QUrl::RemoveQuery));
        text.replace(QString::fromUtf8(reply->url().toEncoded()), reply->url().toString(QUrl::RemoveQuery));
        out.error = out.status ? QStringLiteral("HTTP %1: %2").arg(out.status).arg(text) : text;
    }
    co_return out;
}

}  // namespace

QCoro::Task<PlainHttpReply> PlainHttpClient::get(QUrl url, Headers headers) {
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = manager->get(makeRequest(url, headers));
    co_return co_await finish(std::move(manager), reply);
}

QCoro::Task<PlainHttpReply> PlainHttpClient::get(std::shared_ptr<QNetworkAccessManager> manager, QUrl url,
                                                  Headers headers) {
    QNetworkReply* reply = manager->get(makeRequest(url, headers));
    // The manager is moved on only after get() has used it. The caller's own copy of the pointer
    // keeps it alive for the next request.
    co_return co_await finish(std::move(manager), reply);
}

QCoro::Task<PlainHttpReply> PlainHttpClient::post(QUrl url, QByteArray body, Headers headers) {
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = manager->post(makeRequest(url, headers), body);
    co_return co_await finish(std::move(manager), reply);
}

QCoro::Task<PlainHttpReply> PlainHttpClient::postMultipart(QUrl url, Fields fields, Headers headers) {
    auto manager = std::make_unique<QNetworkAccessManager>();
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multi->append(part);
    }
    QNetworkRequest request = makeRequest(url, headers);
    // Set after makeRequest, so it replaces a Content-Type among the caller's headers. The
    // receiver needs exactly this boundary to separate the parts.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=") + multi->boundary());
    QNetworkReply* reply = manager->post(request, multi);
    // Qt reads the parts while sending, so they must live as long as the reply; as its child they
    // are deleted with it.
    multi->setParent(reply);
    co_return co_await finish(std::move(manager), reply);
}

QUrl PlainHttpClient::serviceUrl(const QString& settingKey, const QString& path) {
    QString base = DeploySettings::text(settingKey);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + path);
}

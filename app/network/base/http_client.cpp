#include "network/base/http_client.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QThreadStorage>
#include <QTimer>
#include <optional>

#include <qcoro/qcoronetworkreply.h>

#include "platform/log/log.h"

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    headers.append({name, value});
}

namespace {

// The proxies of a destination as the application's settings give them (an application proxy,
// else the system's configuration), kept for a few seconds per scheme, host and port: asking
// the system costs more than a request on a kept connection. A changed setting is seen
// once the kept answer is older than kRefreshMs.
class KeptProxyAnswers : public QNetworkProxyFactory {
public:
    static constexpr qint64 kRefreshMs = 10000;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QUrl url = query.url();
        const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(int(query.queryType()))
                                .arg(url.scheme(), url.host())
                                .arg(url.port(-1))
                                .arg(query.peerPort());
        const qint64 now = _clock.elapsed();
        auto it = _answers.find(key);
        if (it != _answers.end() && now - it->at < kRefreshMs) return it->proxies;
        if (_answers.size() > 64) _answers.clear();
        QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
        _answers.insert(key, {now, proxies});
        return proxies;
    }

private:
    struct Answer {
        qint64 at = 0;
        QList<QNetworkProxy> proxies;
    };
    QElapsedTimer _clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    QHash<QString, Answer> _answers;
};

QNetworkAccessManager* manager() {
    // One connection pool per thread (requests run on the UI thread), kept for the process.
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData()) {
        auto* nam = new QNetworkAccessManager();
        nam->setProxyFactory(new KeptProxyAnswers);  // the manager owns it
        nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        managers.setLocalData(nam);
    }
    return managers.localData();
}

QHttpMultiPart* buildForm(const MultipartForm& form, QString* error) {
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    static const QMimeDatabase mimes;
    for (const auto& f : form.fields) {
        QHttpPart part;
        const QByteArray name = f.name.toUtf8().replace('"', "%22");
        if (f.filePath.isEmpty()) {
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
            part.setBody(f.text.toUtf8());
        } else {
            auto* file = new QFile(f.filePath, multi);
            if (!file->open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(f.filePath);
                delete multi;
                return nullptr;
            }
            const QString fileName = f.fileName.isEmpty() ? QFileInfo(f.filePath).fileName() : f.fileName;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArray("form-data; name=\"") + name + "\"; filename=\"" + fileName.toUtf8().replace('"', "%22") + '"');
            part.setHeader(QNetworkRequest::ContentTypeHeader, mimes.mimeTypeForFile(f.filePath).name().toLatin1());
            part.setBodyDevice(file);
        }
        multi->append(part);
    }
    return multi;
}

}  // namespace

QSslConfiguration HttpClient::sslConfiguration() {
    static QByteArray loadedFrom;
    static QSslConfiguration built;
    static bool ready = false;
    const QByteArray setting = qgetenv("FERROLUX_EXTRA_CA_CERTS");
    if (!ready || setting != loadedFrom) {
        // Pooled connections were verified against the old trust: drop them.
        if (ready) manager()->clearConnectionCache();
        loadedFrom = setting;
        QList<QSslCertificate> extra;
        for (const QByteArray& path : setting.split(':')) {
            if (path.isEmpty()) continue;
            const auto certs = QSslCertificate::fromPath(QString::fromLocal8Bit(path), QSsl::Pem);
            if (certs.isEmpty()) platform::logLine(QStringLiteral("No certificate in %1").arg(QString::fromLocal8Bit(path)));
            extra += certs;
        }
        // Built once per setting: every request shares it.
        built = QSslConfiguration::defaultConfiguration();
        if (!extra.isEmpty()) built.addCaCertificates(extra);
        ready = true;
    }
    return built;
}

namespace {

constexpr int kMaxRedirects = 20;

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QCoro::Task<HttpResponse> sendFollowingRedirects(HttpRequest request, int redirectsLeft);

// The request a redirect answer asks for, or nothing when it asks for none. Redirects are
// followed here rather than by the network layer, which would copy every header to the new
// address: the authorisation goes only to the origin it was meant for.
std::optional<HttpRequest> redirected(const HttpRequest& request, int status, const QVariant& location, QString* error) {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
    if (!location.isValid()) return std::nullopt;
    const QUrl target = request.url.resolved(location.toUrl());
    if (!target.isValid() || (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http"))) {
        *error = QStringLiteral("redirect to an unusable address");
        return std::nullopt;
    }
    if (request.url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
        *error = QStringLiteral("redirect from https to http refused");
        return std::nullopt;
    }
    HttpRequest next = request;
    next.url = target;
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
        next.method = "GET";
        next.body = std::monostate();
        next.headers.removeIf([](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    }
    if (!sameOrigin(request.url, target))
        next.headers.removeIf([](const auto& h) {
            return h.first.compare("Authorization", Qt::CaseInsensitive) == 0 || h.first.compare("Cookie", Qt::CaseInsensitive) == 0;
        });
    return next;
}

}  // namespace

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    co_return co_await sendFollowingRedirects(std::move(request), kMaxRedirects);
}

namespace {

QCoro::Task<HttpResponse> sendFollowingRedirects(HttpRequest request, int redirectsLeft) {
    HttpResponse out;
    QNetworkRequest req(request.url);
    req.setSslConfiguration(HttpClient::sslConfiguration());
    req.setTransferTimeout(request.receiveTimeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [k, v] : request.headers) req.setRawHeader(k, v);

    QByteArray payload;
    QHttpMultiPart* form = nullptr;
    if (const auto* json = std::get_if<nlohmann::ordered_json>(&request.body); json && !json->is_null()) {
        payload = QByteArray::fromStdString(json->dump());
        if (request.header("Content-Type").isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    } else if (const auto* mf = std::get_if<MultipartForm>(&request.body)) {
        QString error;
        form = buildForm(*mf, &error);
        if (!form) {
            out.error = error;
            co_return out;
        }
    }

    QNetworkReply* reply = form ? manager()->sendCustomRequest(req, request.method, form)
                                : manager()->sendCustomRequest(req, request.method, payload);
    if (form) form->setParent(reply);
    QPointer<QNetworkReply> guard(reply);

    // Connection time-out: the request must be on its way (connected, TLS done) in time.
    bool connectTimedOut = false;
    QTimer* connectTimer = nullptr;
    if (request.connectTimeoutMs > 0) {
        connectTimer = new QTimer(reply);
        connectTimer->setSingleShot(true);
        QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, &connectTimedOut] {
            connectTimedOut = true;
            reply->abort();
        });
        auto stop = [connectTimer] { connectTimer->stop(); };
        QObject::connect(reply, &QNetworkReply::encrypted, connectTimer, stop);
        QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, stop);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer, stop);
        // A long upload is connected once its first bytes have gone out.
        QObject::connect(reply, &QNetworkReply::uploadProgress, connectTimer, [connectTimer](qint64 sent, qint64) {
            if (sent > 0) connectTimer->stop();
        });
        connectTimer->start(request.connectTimeoutMs);
    }

    if (!reply->isFinished()) co_await reply;
    if (!guard) {
        out.error = QStringLiteral("request cancelled");
        co_return out;
    }
    if (connectTimer) connectTimer->stop();

    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!connectTimedOut && reply->error() == QNetworkReply::NoError) {
        QString redirectError;
        auto next = redirected(request, out.status, reply->attribute(QNetworkRequest::RedirectionTargetAttribute), &redirectError);
        if (next || !redirectError.isEmpty()) {
            reply->deleteLater();
            if (!next) {
                out.error = redirectError;
                co_return out;
            }
            if (redirectsLeft <= 0) {
                out.error = QStringLiteral("too many redirects");
                co_return out;
            }
            co_return co_await sendFollowingRedirects(std::move(*next), redirectsLeft - 1);
        }
    }
    out.body = reply->readAll();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.finalUrl = reply->url();
    if (connectTimedOut)
        out.error = QStringLiteral("connection timed out after %1 ms").arg(request.connectTimeoutMs);
    else if (reply->error() == QNetworkReply::OperationCanceledError && out.status == 0)
        out.error = QStringLiteral("receive timed out after %1 ms").arg(request.receiveTimeoutMs);
    else if (reply->error() != QNetworkReply::NoError)
        out.error = reply->errorString();
    else if (!out.ok())
        out.error = QStringLiteral("status %1").arg(out.status);
    reply->deleteLater();
    co_return out;
}

}  // namespace

/*
 * Sends a request to the working servers in turn until one gives a usable reply, with the response
 * store as a shortcut before the network or a fallback after it. The public methods differ only in
 * HTTP method, cache options and whether the caller gets a shared or an own value; _attemptRequest
 * does the work. Fail-over applies to writes as well, so one POST may reach more than one server.
 */
#include "network/base/api.h"

#include <QDateTime>

#include "config/app_config.h"
#include "network/base/json_nesting.h"
#include "network/base/json_reader.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"

Api::Api() : _cacheOptions(ApiCacheService::defaultOptions()) {}

QString Api::buildUrl(const QString& server, const QString& path) {
    if (path.contains(QStringLiteral("versions.json"))) return server + path;
    QString host = server;
    for (const QString& scheme : {QStringLiteral("https://"), QStringLiteral("http://")})
        if (host.startsWith(scheme)) {
            host = host.mid(scheme.size());
            break;
        }
    if (host.startsWith(QStringLiteral("www."))) host = host.mid(4);
    return QStringLiteral("https://api.") + host + path;
}

std::optional<nlohmann::ordered_json> Api::decodeBody(const QByteArray& contentType, const QByteArray& body) {
    if (contentType.contains("json")) {
        const std::string_view text(body.constData(), size_t(body.size()));
        // Nearly every reply is well-formed and shallow: read at once. The rest is judged by
        // its nesting first, then by the general parser.
        if (auto quick = readWellFormedJson(text, kMaxJsonNesting)) return quick;
        // This check must stay ahead of the general parser. The empty result makes _attemptRequest
        // treat the reply as a failure.
        if (!jsonNestingWithin(text)) return std::nullopt;
        // The last argument turns parse exceptions off: malformed JSON gives a discarded value and
        // falls through to the text below, so the caller gets a JSON string.
        auto j = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (!j.is_discarded()) return j;
    }
    // Going through QString replaces invalid UTF-8 bytes, which a later dump() of the value would
    // otherwise throw on.
    return QString::fromUtf8(body).toStdString();
}

nlohmann::ordered_json Api::_valueOf(Reply&& reply) {
    // The stored value is const and may have other readers, so it is copied, never moved from.
    if (reply.stored) return *reply.stored;
    return std::move(reply.fresh);
}

QCoro::Task<SharedAnswer> Api::get(Resource r, std::optional<CacheOptions> options) {
    Reply reply = co_await _attemptRequest(r.path, "GET", options, r.queryParameters, r.data);
    if (reply.stored) co_return std::move(reply.stored);
    // A fresh answer is wrapped so that callers see one type; this object is not the store's,
    // which was given the raw body.
    co_return std::make_shared<const nlohmann::ordered_json>(std::move(reply.fresh));
}

QCoro::Task<nlohmann::ordered_json> Api::getServerFirst(Resource r) {
    Reply reply = co_await _attemptRequest(r.path, "GET", ApiCacheService::priorityServerThenCache(), r.queryParameters, r.data);
    co_return _valueOf(std::move(reply));
}

QCoro::Task<nlohmann::ordered_json> Api::post(Resource r) {
    Reply reply = co_await _attemptRequest(r.path, "POST", std::nullopt, r.queryParameters, r.data);
    co_return _valueOf(std::move(reply));
}

QCoro::Task<nlohmann::ordered_json> Api::put(Resource r) {
    Reply reply = co_await _attemptRequest(r.path, "PUT", std::nullopt, r.queryParameters, r.data);
    co_return _valueOf(std::move(reply));
}

QCoro::Task<nlohmann::ordered_json> Api::delete_(Resource r) {
    Reply reply = co_await _attemptRequest(r.path, "DELETE", std::nullopt, r.queryParameters, r.data);
    co_return _valueOf(std::move(reply));
}

QCoro::Task<Api::Reply> Api::_attemptRequest(QString path, QByteArray method, std::optional<CacheOptions> options,
                                             nlohmann::ordered_json query, Resource::Body data, int serverIndex) {
    // Iterative rather than recursive: the list is read afresh at every attempt.
    for (;; ++serverIndex) {
        const QStringList servers = AppConfig::avaliableServers();
        // With two servers, indexes 0 and 1 are tried and 2 ends here. An empty list ends here at
        // once, before the store is asked.
        if (serverIndex >= servers.size()) {
            platform::DialogService::instance().toast(QStringLiteral("请求失败，请重试"));
            throw ApiException("All servers failed");
        }
        const QString server = servers.at(serverIndex);

        const Resource resource(path, query, data);
        QString url = buildUrl(server, path);
        const QString q = resource.encodedQuery();
        // Some paths bring their own query: "/p?a=1" with "b=2" becomes "/p?a=1&b=2".
        if (!q.isEmpty()) url += (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + q;

        HttpRequest request;
        request.method = method;
        request.url = QUrl(url, QUrl::StrictMode);
        // Copied, not moved: the next server needs the same body.
        request.body = data;
        request.connectTimeoutMs = kConnectTimeoutMs;
        request.receiveTimeoutMs = kReceiveTimeoutMs;

        // The response cache sees the request first.
        const CacheOptions cache = options.value_or(_cacheOptions);
        const bool storable = method == "GET" && cache.usesStore();
        // The key is built from the full URL, server included, so after a fail-over the lookup is
        // for the next server's own entry.
        const QString key = storable ? ApiCacheService::keyFor(request.url.toString(QUrl::FullyEncoded), resource.bodyText()) : QString();
        const auto decode = [](const StoredAnswer& a) { return decodeBody(a.contentType, a.body); };
        if (storable && cache.policy == CacheOptions::Policy::CacheFirst) {
            // A hit returns before the credentials are awaited or anything is logged as a request.
            if (SharedAnswer hit = cache.store->getDecoded(key, cache.maxAgeSeconds, decode)) {
                Reply stored;
                stored.stored = std::move(hit);
                co_return std::move(stored);
            }
        }

        // Must come before onRequest, which takes whatever token is there at that moment and uses
        // the fallback when there is none.
        co_await _interceptors.awaitCredentials(request);
        _interceptors.onRequest(request);
        HttpResponse response = co_await HttpClient::send(request);
        if (response.ok()) {
            // Only a reply that decodes is stored, so one refused for its nesting never enters the
            // store.
            if (auto decoded = decodeBody(response.contentType, response.body)) {
                // The store's file is written off this thread: the caller does not wait for it.
                if (storable)
                    cache.store->putInBackground(
                        key, {response.status, response.contentType, response.body, QDateTime::currentDateTimeUtc()});
                Reply fresh;
                fresh.fresh = std::move(*decoded);
                co_return std::move(fresh);
            }
            // The status was fine, so the reason is set here for the log; the reply then takes the
            // same path as a failed request.
            response.error = QStringLiteral("reply nested deeper than %1 levels").arg(kMaxJsonNesting);
        }

        // A failure: the store answers it when it holds the key; else the next server.
        if (storable && cache.answerFromStoreOnError) {
            if (SharedAnswer hit = cache.store->getDecoded(key, cache.maxAgeSeconds, decode)) {
                Reply stored;
                stored.stored = std::move(hit);
                co_return std::move(stored);
            }
        }
        // Reached only when the store gave no answer: a 401 covered by a stored reply shows no
        // toast.
        _interceptors.onError(request, response);
        platform::logLine(CustomInterceptors::maskCredentials(QStringLiteral("Failed to connect to ") + server + QStringLiteral(": ") + response.error));
    }
}

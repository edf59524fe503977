#pragma once
// The client of the app server: builds each request's URL from the path and one of the
// working servers (AppConfig::avaliableServers(), read afresh at every attempt), sends it
// through the response cache and CustomInterceptors, and on any failure tries the next
// server, until none is left ("All servers failed").
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "network/base/custom_interceptors.h"
#include "network/base/resource.h"
#include "services/api_cache_service.h"

// The one failure an Api call ends with.
class APP_EXPORT ApiException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An answer shared read-only with the response store: a cache hit hands out the store's own
// decoded value, never a copy. A caller reads it through the pointer; one that must change it
// copies it (`Json mine = *answer;`).
using SharedAnswer = ResponseStore::SharedValue;

class APP_EXPORT Api {
public:
    Api();

    // GET, cache first; `options` may switch the store off for this request (ApiCacheService::noCache()).
    // Never nullptr.
    QCoro::Task<SharedAnswer> get(Resource resource, std::optional<CacheOptions> options = std::nullopt);
    // GET, network first (ApiCacheService::priorityServerThenCache()).
    QCoro::Task<nlohmann::ordered_json> getServerFirst(Resource resource);
    QCoro::Task<nlohmann::ordered_json> post(Resource resource);
    QCoro::Task<nlohmann::ordered_json> put(Resource resource);
    QCoro::Task<nlohmann::ordered_json> delete_(Resource resource);

    // The URL of `path` on `server` ("https://" + host): the server itself for paths that
    // contain "versions.json", else "https://api." + the host without a leading "www.".
    static QString buildUrl(const QString& server, const QString& path);
    // The reply body as the client decodes it: JSON for a JSON reply, else the text; nothing
    // for a JSON text nested deeper than kMaxJsonNesting (refused: it would overflow the stack).
    static std::optional<nlohmann::ordered_json> decodeBody(const QByteArray& contentType, const QByteArray& body);

    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 120000;

private:
    // An answer as _attemptRequest gives it: the server's, decoded for this caller alone, or
    // the store's shared one (then `stored` is set and `fresh` unused).
    struct Reply {
        nlohmann::ordered_json fresh;
        SharedAnswer stored;
    };
    // The answer as a value of the caller's own: the server's moved, the store's copied.
    static nlohmann::ordered_json _valueOf(Reply&& reply);

    QCoro::Task<Reply> _attemptRequest(QString path, QByteArray method, std::optional<CacheOptions> options,
                                       nlohmann::ordered_json query, Resource::Body data, int serverIndex = 0);

    CacheOptions _cacheOptions;
    CustomInterceptors _interceptors;
};

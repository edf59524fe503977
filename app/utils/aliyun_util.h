#pragma once
// The cloud speech service's access token: a request signed with HMAC-SHA1 over the
// canonical query (signature version 1.0), cached in AppConfig until it expires. The
// class holds no state; its operations are static.
#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT AliyunUtil {
public:
    // The valid token: the cached one while it has not expired, else a newly fetched one;
    // none when a new one was needed and none came.
    static QCoro::Task<std::optional<QString>> getToken();

    // Sends the signed query ("Signature=...&<canonical query>") to the token endpoint,
    // stores the token and its expiry in AppConfig and gives the token; none on failure.
    static QCoro::Task<std::optional<QString>> processGETRequestToken(QString signedQuery);

    // The request parameters, with a new nonce and the current time.
    static QMap<QString, QString> requestParameters(const QString& accessKeyId);

    // Parameters sorted by name (UTF-16 code units), each pair percent-encoded, joined by "&".
    static QString canonicalizedQuery(const QMap<QString, QString>& params);
    // "GET&%2F&" followed by the encoded canonical query.
    static QString createStringToSign(const QString& canonicalQuery);
    // Base64 of HMAC-SHA1(key, stringToSign), percent-encoded. `key` is the secret + "&".
    static QString sign(const QString& stringToSign, const QString& key);
    // UTF-8 bytes; A-Z a-z 0-9 - _ . ! ~ ' ( ) stay, every other byte becomes %XX.
    static QString percentEncode(const QString& text);

    // Seconds since the epoch; replaceable in tests.
    static std::function<int64_t()> nowSeconds;
};

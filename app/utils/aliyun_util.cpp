/*
 * Obtains a service token with a signed GET request and keeps it in AppConfig until it expires.
 * getToken answers from that cache when it can; otherwise it builds the parameters, joins them
 * into a sorted, encoded query, signs that text and sends both. The signature covers the exact
 * query text, so the query must be built once and used unchanged for signing and sending. A failed
 * request or unusable reply is logged, gives no value and leaves the cached token and expiry as
 * they were.
 */
#include "utils/aliyun_util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "platform/log/log.h"
#include "utils/plain_http_client.h"

// Replaceable clock in epoch seconds, used for both the expiry check and the request timestamp.
std::function<int64_t()> AliyunUtil::nowSeconds = [] { return QDateTime::currentMSecsSinceEpoch() / 1000; };

// Works on UTF-8 bytes, not characters: "a b*" becomes "a%20b%2A", and a character of three bytes
// becomes three escapes.
QString AliyunUtil::percentEncode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        // char may be signed; without the cast, bytes from 0x80 up would give a negative index
        // into the hex digits.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == '!' || c == '~' || c == '\'' || c == '(' || c == ')';
        if (keep) {
            out += QLatin1Char(static_cast<char>(c));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

QString AliyunUtil::canonicalizedQuery(const QMap<QString, QString>& params) {
    // QMap orders its keys by UTF-16 code units.
    QString query;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        query += QLatin1Char('&') + percentEncode(it.key()) + QLatin1Char('=') + percentEncode(it.value());
    // Drops the leading "&" that the loop puts before the first pair; an empty map gives an empty
    // text.
    return query.mid(1);
}

// The query's values are already encoded and get encoded again here: "A=b%20c" turns into
// "A%3Db%2520c".
QString AliyunUtil::createStringToSign(const QString& canonicalQuery) {
    return QStringLiteral("GET&") + percentEncode(QStringLiteral("/")) + QLatin1Char('&') + percentEncode(canonicalQuery);
}

QString AliyunUtil::sign(const QString& stringToSign, const QString& key) {
    const QByteArray mac =
        QMessageAuthenticationCode::hash(stringToSign.toUtf8(), key.toUtf8(), QCryptographicHash::Sha1);
    // Base64 can contain "+", "/" and "=", which have their own meaning in a query, so the
    // signature is encoded as well.
    return percentEncode(QString::fromLatin1(mac.toBase64()));
}

// Each call draws a new nonce and reads the clock, so two calls give different queries and
// different signatures.
QMap<QString, QString> AliyunUtil::requestParameters(const QString& accessKeyId) {
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(nowSeconds(), Qt::UTC);
    return {
        {QStringLiteral("AccessKeyId"), accessKeyId},
        {QStringLiteral("Action"), QStringLiteral("CreateToken")},
        {QStringLiteral("Format"), QStringLiteral("JSON")},
        {QStringLiteral("RegionId"), QStringLiteral("cn-shanghai")},
        {QStringLiteral("SignatureMethod"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("SignatureNonce"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("SignatureVersion"), QStringLiteral("1.0")},
        {QStringLiteral("Timestamp"), utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))},
        {QStringLiteral("Version"), QStringLiteral("2019-02-28")},
    };
}

QCoro::Task<std::optional<QString>> AliyunUtil::getToken() {
    const int64_t now = nowSeconds();
    // The expiry is exclusive: at now = 1000 a token expiring at 1000 is fetched anew, one
    // expiring at 1001 is reused.
    if (now < AppConfig::aliTokenExpireTime() && !AppConfig::aliToken.isEmpty()) co_return AppConfig::aliToken;
    const QString query = canonicalizedQuery(requestParameters(AppConfig::aliAccessKeyId));
    const QString signature = sign(createStringToSign(query), AppConfig::aliAccessKeySecret + QLatin1Char('&'));
    co_return co_await processGETRequestToken(QStringLiteral("Signature=") + signature + QLatin1Char('&') + query);
}

QCoro::Task<std::optional<QString>> AliyunUtil::processGETRequestToken(QString signedQuery) {
    QUrl url = PlainHttpClient::serviceUrl(QStringLiteral("aliTokenHost"), QStringLiteral("/"));
    // The query is already encoded exactly as signed; hand it over untouched.
    url = QUrl::fromEncoded(url.toEncoded() + "?" + signedQuery.toLatin1(), QUrl::StrictMode);
    const PlainHttpReply reply = co_await PlainHttpClient::get(url);
    // Only failures without an HTTP status stop here; an error reply with a status goes on, so
    // that its body reaches the log below.
    if (!reply.ok() && reply.status == 0) {
        FLOG(QStringLiteral("提交获取Token请求失败: ") + reply.error);
        co_return std::nullopt;
    }
    // Parsing without exceptions turns a broken body into a discarded value, which then fails the
    // is_object check.
    const auto json = nlohmann::ordered_json::parse(reply.body.toStdString(), nullptr, false);
    if (reply.status == 200 && json.is_object() && json.contains("Token") && json["Token"].is_object()) {
        const auto& token = json["Token"];
        if (token.contains("Id") && token["Id"].is_string() && token.contains("ExpireTime") &&
            token["ExpireTime"].is_number_integer()) {
            const QString id = QString::fromStdString(token["Id"].get<std::string>());
            platform::registerSecret(id);
            // Expiry and token are replaced together, and only after both fields passed their type
            // checks, so the cache never pairs a new expiry with an old token.
            AppConfig::aliTokenExpireTime() = token["ExpireTime"].get<int64_t>();
            AppConfig::aliToken = id;
            co_return id;
        }
    }
    FLOG(QStringLiteral("提交获取Token请求失败: ") + QString::fromUtf8(reply.body));
    co_return std::nullopt;
}

/*
 * Sends a Base64 picture to the Youdao service, either to read its text or to translate it.
 * ocrTran and startTran each build their own fields and pass them to postSigned, which adds the
 * signature, posts the form and checks the reply's error code. Failures inside postSigned are
 * thrown and end in the callers' catch blocks, where they are logged and become an empty optional.
 * A refused request gives the same empty result without an exception.
 */
#include "utils/image_trans_util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>
#include <QUuid>
#include <stdexcept>

#include "config/app_config.h"
#include "models/ai_json.h"
#include "platform/log/log.h"
#include "utils/plain_http_client.h"

// A text of 1000 characters becomes its first 10, then "1000", then its last 10, 24 characters in
// all; one of exactly 20 is used whole.
QString ImageTransUtil::truncate(const QString& q) {
    if (q.size() <= 20) return q;
    return q.left(10) + QString::number(q.size()) + q.right(10);
}

QString ImageTransUtil::initSign(const QString& q, const QString& salt, int64_t curtime, const QString& appKey,
                                 const QString& appSecret) {
    // The order of the parts belongs to the signature: any change gives another hash. The time is
    // joined as plain decimal digits, the same form in which it is sent.
    const QString joined = appKey + truncate(q) + salt + QString::number(curtime) + appSecret;
    return QString::fromLatin1(QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

QString newSalt() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
int64_t nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000; }

// Log text of a reply: the Base64 picture it may carry is shown by its length only.
QString replyForLog(const QByteArray& body) {
    // With exceptions switched off, a body that is not JSON gives a discarded value, and its first
    // 2000 bytes are logged as they are.
    auto j = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (j.is_object() && j.contains("render_image") && j["render_image"].is_string())
        j["render_image"] = "<" + std::to_string(j["render_image"].get<std::string>().size()) + " characters>";
    if (j.is_discarded()) return QString::fromUtf8(body.left(2000));
    // The replace handler puts U+FFFD for invalid UTF-8, where the default handler would throw and
    // make logging fail the request.
    return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Posts the form with the signature fields added after the given ones. The reply object when
// its errorCode is "0", none for any other code; a failed transport or unreadable reply throws.
QCoro::Task<std::optional<nlohmann::ordered_json>> postSigned(QString path, PlainHttpClient::Fields fields,
                                                              QString imageBase64, QString appKey,
                                                              QString appSecret) {
    // Salt and time are taken once, because the values in the form must be the ones that were
    // hashed.
    const QString salt = newSalt();
    const int64_t curtime = nowSeconds();
    // The fields arrived by value, so the caller's list is not changed. The appSecret goes into
    // the hash only and is not itself a field.
    fields += PlainHttpClient::Fields{
        {QStringLiteral("appKey"), appKey},
        {QStringLiteral("salt"), salt},
        {QStringLiteral("sign"), ImageTransUtil::initSign(imageBase64, salt, curtime, appKey, appSecret)},
        {QStringLiteral("signType"), QStringLiteral("v3")},
        {QStringLiteral("curtime"), QString::number(curtime)},
        {QStringLiteral("docType"), QStringLiteral("json")},
        {QStringLiteral("render"), QStringLiteral("1")},
    };
    const PlainHttpReply reply = co_await PlainHttpClient::postMultipart(
        PlainHttpClient::serviceUrl(QStringLiteral("youdaoHost"), path), fields);
    if (!reply.ok()) throw std::runtime_error(reply.error.toStdString());
    FLOG(QStringLiteral("===================") + replyForLog(reply.body));
    // Unlike the parse for the log, this one throws on malformed JSON.
    auto j = nlohmann::ordered_json::parse(reply.body.toStdString());
    if (!j.is_object()) throw std::runtime_error("reply is not an object");
    // The code is compared as text, so a numeric 0 or an absent errorCode also counts as a
    // refusal.
    if (!(j.contains("errorCode") && j["errorCode"].is_string() && j["errorCode"].get<std::string>() == "0"))
        co_return std::nullopt;
    co_return j;
}

}  // namespace

QCoro::Task<std::optional<QString>> ImageTransUtil::ocrTran(QString imageBase64) {
    try {
        const PlainHttpClient::Fields fields{
            {QStringLiteral("langType"), QStringLiteral("auto")},
            {QStringLiteral("img"), imageBase64},
            {QStringLiteral("detectType"), QStringLiteral("10012")},
            {QStringLiteral("imageType"), QStringLiteral("1")},
        };
        // The picture is passed a second time for signing and must be the same text as in the
        // "img" field.
        const auto j = co_await postSigned(QStringLiteral("/ocrapi"), fields, imageBase64,
                                           AppConfig::youdaoAppWenzishibieId, AppConfig::youdaoAppWenzishibieAppKey);
        if (!j) co_return std::nullopt;
        QStringList lines;
        // An accepted reply without a result or regions gives an empty string, which differs from
        // the none of a failure.
        if (const auto* result = ai_json::optObject(*j, "Result")) {
            if (const auto* regions = ai_json::optList(*result, "regions")) {
                for (const auto& region : *regions) {
                    ai_json::requireObject(region, "region");
                    const auto* regionLines = ai_json::optList(region, "lines");
                    if (!regionLines) continue;
                    for (const auto& line : *regionLines) {
                        ai_json::requireObject(line, "line");
                        // A line without text still adds an empty entry: "a", none, "b" is joined
                        // as "a", a blank line and "b".
                        lines << ai_json::optString(line, "text").value_or(QString());
                    }
                }
            }
        }
        co_return lines.join(QLatin1Char('\n'));
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<YouDaoModel>> ImageTransUtil::startTran(QString imageBase64) {
    try {
        const PlainHttpClient::Fields fields{
            {QStringLiteral("type"), QStringLiteral("1")},
            {QStringLiteral("q"), imageBase64},
            {QStringLiteral("from"), QStringLiteral("auto")},
            {QStringLiteral("to"), QStringLiteral("auto")},
        };
        // This endpoint takes the picture as "q" and has its own credentials: youdaoAppId is sent
        // as appKey, and youdaoAppKey serves as the secret for the hash.
        const auto j = co_await postSigned(QStringLiteral("/ocrtransapi"), fields, imageBase64, AppConfig::youdaoAppId,
                                           AppConfig::youdaoAppKey);
        if (!j) co_return std::nullopt;
        // The conversion stays inside the try block, so a standard exception thrown by it also
        // ends as none.
        co_return YouDaoModel::fromJson(*j);
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

/*
 * Sends one question with its instruction to the text-generation service and turns the JSON reply
 * into a model. Transport errors, unparsable replies and model errors all meet in one handler,
 * which logs the reason and returns no value.
 */
#include "utils/ali_qian_wen_util.h"

#include <stdexcept>

#include "config/app_config.h"
#include "platform/log/log.h"
#include "utils/plain_http_client.h"

QCoro::Task<std::optional<QianwenModel>> AliQianWenUtil::sendMsg(QString question, QString instruction) {
    try {
        const PlainHttpClient::Headers headers{
            {"Authorization", "Bearer " + AppConfig::aliQianWenAppkey.toUtf8()},
            {"Content-Type", "application/json"},
        };
        // A braced list becomes a JSON object only when each element is a pair starting with a
        // string, hence the doubled braces around "messages". The instruction must stay ahead of
        // the question in the array.
        const nlohmann::ordered_json body{
            {"model", "qwen-turbo"},
            {"input",
             {{"messages",
               nlohmann::ordered_json::array({{{"role", "user"}, {"content", instruction.toStdString()}},
                                              {{"role", "user"}, {"content", question.toStdString()}}})}}},
            {"parameters", {{"result_format", "message"}}},
        };
        const PlainHttpReply reply = co_await PlainHttpClient::post(
            PlainHttpClient::serviceUrl(QStringLiteral("dashscopeHost"),
                                        QStringLiteral("/api/v1/services/aigc/text-generation/generation")),
            QByteArray::fromStdString(body.dump()), headers);
        // Thrown so that a failed request takes the same path as a parse error.
        if (!reply.ok()) throw std::runtime_error(reply.error.toStdString());
        FLOG(QStringLiteral("Response data: ") + QString::fromUtf8(reply.body));
        const QianwenModel model = QianwenModel::fromJson(nlohmann::ordered_json::parse(reply.body.toStdString()));
        FLOG(QString::fromStdString(model.toJson().dump()));
        co_return model;
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

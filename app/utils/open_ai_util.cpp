/*
 * Sends one photo with a fixed instruction to the chat-completions service and returns the answer
 * as text. The request is built as JSON, posted through the plain HTTP client, counted in the
 * statistics and then parsed. Errors on this path are thrown as exceptions and caught at the end
 * of the same coroutine, so the caller gets error text instead.
 */
#include "utils/open_ai_util.h"

#include <stdexcept>

#include "config/deploy_settings.h"
#include "models/gpt_vision.h"
#include "platform/log/log.h"
#include "tools/statistics_tools.h"
#include "utils/plain_http_client.h"

namespace {

// The service's own error message of a refused request, when it sent one.
QString serviceMessage(const QByteArray& body) {
    // With exceptions switched off, a body that is not JSON parses to a discarded value. That is
    // no object, so the result is simply empty.
    const auto j = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].contains("message") &&
        j["error"]["message"].is_string())
        return QString::fromStdString(j["error"]["message"].get<std::string>());
    return {};
}

}  // namespace

QCoro::Task<QString> OpenAiUtil::sendImageToOpenAI(QString jpegBase64) {
    try {
        const QByteArray key = DeploySettings::text(QStringLiteral("openAiKey")).toUtf8();
        const PlainHttpClient::Headers headers{
            {"Content-Type", "application/json"},
            {"Authorization", "Bearer " + key},
        };
        // nlohmann turns a brace list of string-keyed pairs into an object, so array() spells out
        // where the service expects a list. The picture travels inside the body as a data URL.
        const nlohmann::ordered_json body{
            {"model", "gpt-4o-mini"},
            {"messages",
             nlohmann::ordered_json::array(
                 {{{"role", "user"},
                   {"content",
                    nlohmann::ordered_json::array(
                        {{{"type", "text"}, {"text", "Help me fill in the blank"}},
                         {{"type", "image_url"},
                          {"image_url", {{"url", "data:image/jpeg;base64," + jpegBase64.toStdString()}}}}})}}})},
            {"max_tokens", 300},
        };
        const PlainHttpReply reply = co_await PlainHttpClient::post(
            PlainHttpClient::serviceUrl(QStringLiteral("openAiHost"), QStringLiteral("/v1/chat/completions")),
            QByteArray::fromStdString(body.dump()), headers);
        // Caught below, so the caller reads "AIError: ", the transport error and, when there is
        // one, the service's own message.
        if (!reply.ok()) {
            const QString message = serviceMessage(reply.body);
            throw std::runtime_error((message.isEmpty() ? reply.error : reply.error + QStringLiteral(" ") + message)
                                         .toStdString());
        }
        // Has its own try block so that a failure in counting is only logged and the answer
        // already received is still returned.
        try {
            auto* stats = co_await StatisticsTools::getInstance();
            if (stats) stats->recordAiCall();
        } catch (const std::exception& e) {
            FLOG(QStringLiteral("recordAiCall failed: ") + QString::fromUtf8(e.what()));
        }
        FLOG(QStringLiteral("AIResponse data: ") + QString::fromUtf8(reply.body));
        // This parse does throw on malformed JSON, which the outer catch turns into error text.
        const GPTVision vision = GPTVision::fromJson(nlohmann::ordered_json::parse(reply.body.toStdString()));
        const std::optional<QString> answer = vision.firstContent();
        co_return answer ? *answer : QStringLiteral("没有结果");
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("AIError: ") + QString::fromUtf8(e.what());
        FLOG(text);
        co_return text;
    }
}

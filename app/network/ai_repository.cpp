/*
 * Sends chat, vision, speech and image requests to the app server and reduces chat and vision
 * replies to plain text. aliChat and aliVision try the caller's source first and then up to two
 * other channels, through _tryAliChat and _tryAliVision, which turn exceptions into failure
 * values. When those attempts fail, _testConnectivity may replace the server list shared through
 * AppConfig. Speech and image generation make one request and return the raw reply. _record counts
 * the replies that arrive.
 */
#include "network/ai_repository.h"

#include <stdexcept>

#include "config/app_config.h"
#include "models/gpt_vision.h"
#include "network/base/api.h"
#include "network/base/line_detect.h"
#include "platform/log/log.h"
#include "tools/statistics_tools.h"
#include "tools/user_tools.h"

using nlohmann::ordered_json;

namespace {

QString codeText(const std::optional<qint64>& code) { return code ? QString::number(*code) : QStringLiteral("null"); }

// A cheap test before real parsing. The brace must be the very first character, so text with
// leading spaces counts as a plain answer.
bool looksLikeCompletion(const QString& text) {
    return text.startsWith(QLatin1Char('{')) && text.contains(QStringLiteral("choices"));
}

const QString kAllFailed = QStringLiteral("All AI models failed, testing network connectivity...");

}  // namespace

// The order of this list is the order in which aliChat and aliVision try their fallbacks.
std::vector<ChatChannel> AiRepository::_getAvailableModels() {
    if (AppConfig::isChinaTimezone) return {ChatChannel::deeps, ChatChannel::ali, ChatChannel::kimi, ChatChannel::baidu};
    const auto& all = chatChannelValues();
    return {all.begin(), all.end()};
}

// Removes up to two layers of wrapping. "Hello" comes back unchanged, and
// {"choices":[{"message":{"content":"Hi"}}]} gives "Hi"; if that content is itself such an object,
// its own content is taken.
QString AiRepository::unwrapChatAnswer(const QString& data) {
    if (!looksLikeCompletion(data)) return data;
    // Outside the try, so a malformed outer layer or an empty "choices" list throws to the caller,
    // which then keeps the raw data.
    QString content = GPTVision::fromJsonText(data).firstContent().value_or(QString());
    if (looksLikeCompletion(content)) {
        try {
            const ordered_json inner = ordered_json::parse(content.toStdString());
            if (!inner.is_object()) throw std::runtime_error("not a JSON object");
            const auto choices = inner.find("choices");
            // When the inner "choices" is missing, null or empty, the text from the first layer
            // stays the answer.
            if (choices != inner.end() && !choices->is_null()) {
                if (!choices->is_array()) throw std::runtime_error("\"choices\" is not a list");
                if (!choices->empty()) {
                    // at() throws when "message" or "content" is missing; the catch below then
                    // falls back to the first layer's text.
                    const ordered_json& message = choices->at(0).at("message");
                    const ordered_json& text = message.at("content");
                    if (!text.is_null()) {
                        if (!text.is_string()) throw std::runtime_error("\"content\" is not a text");
                        content = QString::fromStdString(text.get<std::string>());
                    }
                }
            }
        } catch (const std::exception& e) {
            FLOG(QStringLiteral("Second JSON parsing failed, using first parse result: ") + QString::fromUtf8(e.what()));
        }
    }
    return content;
}

// Exceptions are logged and dropped here, so trouble with the counters cannot turn a good reply
// into a failed one.
QCoro::Task<> AiRepository::_record(bool aiImage, bool audio) {
    try {
        StatisticsTools* stats = co_await StatisticsTools::getInstance();
        if (!stats) co_return;
        stats->recordAiCall();
        if (aiImage) stats->recordAiImageGeneration();
        if (audio) stats->recordAudioGeneration();
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("usage counters unavailable: ") + QString::fromUtf8(e.what()));
    }
}

// The arguments are taken by value because the coroutine keeps using them after it suspends, when
// a reference to the caller's data might no longer be valid.
QCoro::Task<vesk_result> AiRepository::_tryAliChat(QString source, std::vector<GptMessage> messages) {
    vesk_result envelope;
    try {
        ordered_json list = ordered_json::array();
        for (const GptMessage& m : messages) list.push_back(m.toJson());
        ordered_json body = ordered_json::object();
        body["Source"] = source.toStdString();
        body["Messages"] = std::move(list);
        Resource resource(QStringLiteral("/api/Alicloud/Chat"), nullptr, std::move(body));
        Api api;
        const ordered_json reply = co_await api.post(std::move(resource));
        // Runs before the envelope is decoded, so a reply with a non-zero code is counted as a
        // call too.
        co_await _record(false, false);
        envelope = vesk_result::fromJson(reply);
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("aliChat error with source ") + source + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        vesk_result failed;
        // A non-zero code made up locally, so aliChat sees an exception as a failed attempt and
        // moves on to the next channel.
        failed.code = 1001;
        failed.msg = QStringLiteral("出错了，请稍后再试");
        co_return failed;
    }
    // A missing code is read as -1 and therefore counts as failure; 0 is the one success value.
    if (envelope.code.value_or(-1) != 0) {
        FLOG(QStringLiteral("aliChat failed with source: ") + source + QStringLiteral(", code: ") + codeText(envelope.code));
        co_return envelope;
    }
    const QString data = envelope.data.value_or(QString());
    // A separate try, because an answer that cannot be unwrapped is no reason to retry: the
    // envelope keeps code 0 and its data as received.
    try {
        const QString answer = unwrapChatAnswer(data);
        envelope.data = answer;
        FLOG(QStringLiteral("aliChat成功解析内容，长度: ") + QString::number(answer.size()));
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("aliChat JSON解析失败: ") + QString::fromUtf8(e.what()) + QStringLiteral(", 使用原始数据: ") + data);
    }
    co_return envelope;
}

// Makes at most three requests. With channels A, B, C and D and source B, it tries B, then A, then
// C, and stops before D.
QCoro::Task<vesk_result> AiRepository::aliChat(QString source, std::vector<GptMessage> messages) {
    const std::vector<ChatChannel> channels = _getAvailableModels();
    vesk_result result = co_await _tryAliChat(source, messages);
    if (result.code.value_or(-1) == 0) co_return result;
    int attempt = 1;
    for (ChatChannel channel : channels) {
        if (attempt >= 3) break;
        const QString name = chatChannelName(channel);
        // The source was already tried, and skipping it comes before the increment so that it uses
        // up no attempt.
        if (name == source) continue;
        ++attempt;
        FLOG(QStringLiteral("Retrying aliChat with model: ") + name + QStringLiteral(" (attempt ") +
             QString::number(attempt) + QStringLiteral(")"));
        result = co_await _tryAliChat(name, messages);
        if (result.code.value_or(-1) == 0) co_return result;
    }
    FLOG(kAllFailed);
    co_await _testConnectivity();
    vesk_result failed;
    // The code and message come from the last attempt; those of earlier attempts appear in the log
    // only.
    failed.code = result.code;
    failed.msg = QStringLiteral("所有AI模型都失败了，请检查网络连接 ") + result.msg.value_or(QString());
    co_return failed;
}

// Reports failure in two ways: empty text when the server refuses or sends no content, and "Error"
// when something throws. aliVision retries on both.
QCoro::Task<QString> AiRepository::_tryAliVision(AiModel model, QString source) {
    try {
        ordered_json body = model.toJson();
        // Overwrites any source that the model wrote itself, so a retry can switch channel while
        // the rest of the request stays the same.
        body["Source"] = source.toStdString();
        Api api;
        const ordered_json reply = co_await api.post(Resource(QStringLiteral("/api/Alicloud/Vision"), nullptr, body));
        co_await _record(false, false);
        const vesk_result envelope = vesk_result::fromJson(reply);
        if (envelope.code.value_or(-1) != 0) {
            FLOG(QStringLiteral("aliVision failed with source: ") + source + QStringLiteral(", code: ") +
                 codeText(envelope.code));
            co_return QString();
        }
        // Unlike chat, there is no fallback to the raw data: text that is not a well-formed
        // completion throws and ends as "Error".
        const QString answer = GPTVision::fromJsonText(envelope.data.value_or(QString())).firstContent().value_or(QString());
        FLOG(QStringLiteral("aliVision result: ") + answer + QStringLiteral(" "));
        co_return answer;
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("aliVision error with source ") + source + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        co_return QStringLiteral("Error");
    }
}

QCoro::Task<QString> AiRepository::aliVision(AiModel model) {
    const std::vector<ChatChannel> channels = _getAvailableModels();
    // Tests the text itself, so a reply whose whole content is the word "Error" is also retried.
    auto failed = [](const QString& r) { return r.isEmpty() || r == QStringLiteral("Error"); };
    QString result = co_await _tryAliVision(model, model.Source);
    if (!failed(result)) co_return result;
    FLOG(QStringLiteral("aliVision with model: ") + model.Source + QStringLiteral(" failed."));
    int attempt = 1;
    for (ChatChannel channel : channels) {
        // The first request counts as attempt 1, so at most two fallbacks run, as in aliChat.
        if (attempt >= 3) break;
        const QString name = chatChannelName(channel);
        if (name == model.Source) continue;
        ++attempt;
        FLOG(QStringLiteral("Retrying aliVision with model: ") + name + QStringLiteral(" (attempt ") +
             QString::number(attempt) + QStringLiteral(")"));
        result = co_await _tryAliVision(model, name);
        if (!failed(result)) co_return result;
    }
    FLOG(kAllFailed);
    co_await _testConnectivity();
    // Callers get this one marker for total failure, even when the last attempt returned empty
    // text.
    co_return QStringLiteral("Error");
}

QCoro::Task<> AiRepository::_testConnectivity() {
    try {
        const QStringList configured = AppConfig::apiServerList();
        const std::optional<QStringList> working = co_await LineDetect::findFastestServerApi(configured);
        // The shared list is replaced only when at least one server answered; otherwise the
        // earlier list stays in use.
        if (working && !working->isEmpty()) {
            // A reference, so clear and append change the list that AppConfig hands out, not a
            // copy.
            QStringList& shared = AppConfig::avaliableServers();
            shared.clear();
            shared.append(*working);
        }
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Network connectivity test failed: ") + QString::fromUtf8(e.what()));
    }
}

// There is no catch and no retry here: an exception from the request reaches the caller, and the
// call is then not counted.
QCoro::Task<ordered_json> AiRepository::aliSpeech(VoiceAiModel model) {
    Api api;
    ordered_json reply = co_await api.post(Resource(QStringLiteral("/api/Alicloud/Speech"), nullptr, model.toJson()));
    co_await _record(false, true);
    co_return reply;
}

QCoro::Task<ordered_json> AiRepository::aliImageGen(QString wenAn, QString category, QString source) {
    UserTools* users = UserTools::instance();
    // Falls back to "0" when no UserTools instance exists, so the request still carries a user id.
    const QString userId = users ? users->userId() : QStringLiteral("0");
    ordered_json body = ordered_json::object();
    body["Source"] = source.toStdString();
    body["WenAn"] = wenAn.toStdString();
    body["Lang"] = "";
    body["userId"] = userId.toStdString();
    body["MyWorkCategory"] = category.toStdString();
    Api api;
    ordered_json reply = co_await api.post(Resource(QStringLiteral("/api/Alicloud/ImageGen"), nullptr, body));
    // Reached only after a reply has arrived, and counts both an AI call and an image, whatever
    // code the reply holds.
    co_await _record(true, false);
    co_return reply;
}

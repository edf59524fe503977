#pragma once
// The one client of the app server's AI endpoints: chat and image questions with
// fail-over across provider channels (answered as values, never thrown), and the
// server-side voice and image generation (their failures reach the caller).
#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/ai_model.h"
#include "models/chat_channel.h"
#include "network/base/vesk_result.h"

class APP_EXPORT AiRepository {
public:
    // Chat on `source`, then up to two other channels of the fail-over list. On success
    // `data` holds the answer text; when every attempt failed, the last code and the
    // message "所有AI模型都失败了，请检查网络连接 " + the last message, and the working
    // servers are probed again.
    static QCoro::Task<vesk_result> aliChat(QString source, std::vector<GptMessage> messages);
    // The answer to an image question, or "Error" when every attempt failed.
    static QCoro::Task<QString> aliVision(AiModel model);
    // The server's reply to a voice-generation request, unchanged. Throws ApiException when
    // every server failed.
    static QCoro::Task<nlohmann::ordered_json> aliSpeech(VoiceAiModel model);
    // The server's reply to an image-generation request, unchanged ("data": the picture's
    // address). Throws ApiException when every server failed.
    static QCoro::Task<nlohmann::ordered_json> aliImageGen(QString wenAn, QString category, QString source);

    // The answer text carried in a chat reply's `data`: plain text as it is, or the first
    // choice's content of a chat-completion JSON text, unwrapped at most twice. Throws when
    // the first level is not a well-formed completion.
    static QString unwrapChatAnswer(const QString& data);

private:
    // The channels tried after the caller's: the mainland list without "gpt" and "gemini",
    // else all six, in index order.
    static std::vector<ChatChannel> _getAvailableModels();
    static QCoro::Task<vesk_result> _tryAliChat(QString source, std::vector<GptMessage> messages);
    static QCoro::Task<QString> _tryAliVision(AiModel model, QString source);
    static QCoro::Task<> _testConnectivity();
    static QCoro::Task<> _record(bool aiImage, bool audio);
};

/*
 * Connects the page tools to the AI and to the two read-aloud engines. askAi picks one of two
 * requests by whether a picture path is given and hands back the answer text. readAnswerAloud
 * cleans such a text and passes it to the cloud voice, while followSystemVoice listens to the
 * system voice; both report into a TTSRequestStore. The store and the TTSUtil are held as plain
 * pointers, so they must outlive a reading in progress.
 */
#include "utils/ask_ai.h"

#include <QFile>
#include <stdexcept>

#include "generated/l10n.h"
#include "models/ai_model.h"
#include "network/ai_repository.h"
#include "platform/log/log.h"
#include "platform/plugins/text_to_speech.h"
#include "store/tts_request_store.h"
#include "utils/system_tts_util.h"
#include "utils/tts_util.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"

QCoro::Task<QString> askAi(QString question, std::optional<QString> image, QString channel) {
    if (image) {
        QFile file(*image);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the page picture could not be read");
        AiModel model;
        model.CCode = QStringLiteral("SG");
        model.Prompt = question;
        model.Base64 = QString::fromLatin1(file.readAll().toBase64());
        model.Source = channel;
        co_return co_await AiRepository::aliVision(model);
    }
    // Without a loaded localisation the built-in prompt stands in, so the chat has a system
    // message either way.
    const QString system = S::hasCurrent() ? S::current().ai_system_prompt() : QStringLiteral("你是一个棠溪,你的名字叫米澜。");
    std::vector<GptMessage> messages;
    messages.push_back(GptMessage{QStringLiteral("system"), system});
    messages.push_back(GptMessage{QStringLiteral("user"), question});
    const vesk_result reply = co_await AiRepository::aliChat(channel, std::move(messages));
    // A reply without a code counts as -1 and so as a failure; only code 0 lets the data through.
    co_return reply.code.value_or(-1) == 0 ? reply.data.value_or(QString()) : QString();
}

QCoro::Task<> readAnswerAloud(TTSUtil* tts, TTSRequestStore* store, QString answer, QString msgId,
                              std::function<void()> onSettled) {
    // This exit comes before the requesting flag is raised, so no callback is needed to lower it
    // again.
    if (WenAnUtil().hasComplexMathFormula(answer)) {
        platform::logLine(QStringLiteral("文本包含复杂数学公式，不适合人声语音播放"));
        co_return;
    }
    const QString text = Utils::cleanMarkdownForTTS(WenAnUtil::wenAnMathToListAddBack(QString(), answer));
    store->setTtsRequesting(true);
    TTSUtil::Options options;
    options.msgId = msgId;
    // The flag raised above is lowered by the first or the third callback. The second one only
    // maps player states: Playing becomes playing, and a pause or an end becomes stop.
    co_await tts->processTTS([store, onSettled] {
                                 store->setTtsRequesting(false);
                                 if (onSettled) onSettled();
                             },
                             [store](platform::AudioPlayer::State s) {
                                 store->setTtsStatus(s == platform::AudioPlayer::State::Playing ? ChatTTsStatus::playing
                                                                                               : ChatTTsStatus::stop);
                             },
                             [store, onSettled] {
                                 store->setTtsStatus(ChatTTsStatus::playing);
                                 if (onSettled) onSettled();
                                 store->setTtsRequesting(false);
                             },
                             text, options);
}

void followSystemVoice(TTSRequestStore* store) {
    static QMetaObject::Connection state;
    static QMetaObject::Connection failure;
    // Disconnecting comes before the null check, so a call with a null store still removes the old
    // handlers and installs none. On the first call the connections are empty and disconnecting
    // them does nothing.
    QObject::disconnect(state);
    QObject::disconnect(failure);
    platform::TextToSpeech* voice = SystemTtsUtil::fTTS();
    if (!voice || !store) return;
    // The store is the context object, so Qt drops the connection when the store is destroyed and
    // the captured pointer is not used afterwards.
    state = QObject::connect(voice, &platform::TextToSpeech::stateChanged, store, [store](platform::TextToSpeech::State s) {
        store->setTtsStatus(s == platform::TextToSpeech::State::Speaking ? ChatTTsStatus::playing : ChatTTsStatus::stop);
    });
    failure = QObject::connect(voice, &platform::TextToSpeech::error, store, [](const QString& message) {
        platform::logLine(QStringLiteral("TTS error: ") + message);
    });
}

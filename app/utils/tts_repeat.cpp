#include "utils/tts_repeat.h"

#include <QTime>

#include "platform/log/log.h"
#include "platform/plugins/text_to_speech.h"
#include "utils/system_tts_util.h"

namespace {
// How long a reading may look stopped before the repeat gives up on it: the engine reports
// an utterance cut by another request as "ready" and then "speaking" again.
constexpr int kStopSettleMs = 300;
constexpr int kReadings = 3;
}  // namespace

TtsRepeat::TtsRepeat(QObject* parent, platform::TextToSpeech* engine)
    : QObject(parent), _engine(engine ? engine : SystemTtsUtil::fTTS()) {
    if (!_engine) return;
    connect(_engine, &platform::TextToSpeech::finished, this, [this] {
        if (!_awaitingReading || !timer) return;
        _awaitingReading = false;
        timer->start(interval);
    });
    connect(_engine, &platform::TextToSpeech::stateChanged, this, [this] { _engineStateChanged(); });
    connect(_engine, &platform::TextToSpeech::error, this, [this](const QString& message) {
        if (!timer) return;
        platform::logLine(QStringLiteral("重复朗读因错误结束: ") + message);
        _cancel();
    });
}

void TtsRepeat::speakRepeatedly(const QString& text) {
    _cancel();
    count = 0;
    _text = text;
    platform::logLine(QStringLiteral("开始新的打印序列..."));
    interval = 0;
    timer = new QTimer(this);
    timer->setSingleShot(true);  // re-armed when each reading has been heard
    connect(timer, &QTimer::timeout, this, &TtsRepeat::_tick);
    timer->start(interval);
}

void TtsRepeat::_tick() {
    count += 1;
    if (count <= kReadings) {
        _awaitingReading = count < kReadings;
        SystemTtsUtil::speakWenan(_text, _engine);
        platform::logLine(QStringLiteral("播放 ") + QString::number(count) + QStringLiteral(" 次。") +
                          QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    }
    if (count >= kReadings) {
        _cancel();
        platform::logLine(QStringLiteral("已完成播放 3 次。"));
    }
}

void TtsRepeat::_cancel() {
    _awaitingReading = false;
    if (timer) {
        timer->stop();
        timer->deleteLater();
        timer = nullptr;
    }
}

// A reading that ends without "finished" was stopped (the page wanted silence): the
// repeat ends with it instead of resuming on someone else's next utterance.
void TtsRepeat::_engineStateChanged() {
    if (!_awaitingReading || !_engine) return;
    const auto s = _engine->state();
    if (s == platform::TextToSpeech::State::Speaking || s == platform::TextToSpeech::State::Paused) return;
    QPointer<QTimer> current = timer;
    const int reading = count;
    QTimer::singleShot(kStopSettleMs, this, [this, current, reading] {
        if (!_awaitingReading || !current || current != timer || reading != count || !_engine) return;
        const auto now = _engine->state();
        if (now == platform::TextToSpeech::State::Speaking || now == platform::TextToSpeech::State::Paused) return;
        platform::logLine(QStringLiteral("重复朗读已停止"));
        _cancel();
    });
}

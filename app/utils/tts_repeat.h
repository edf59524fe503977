#pragma once
// Reads one text three times with the system voice, one reading after the other: each
// reading starts when the engine has finished the previous one. Callers make a new
// TtsRepeat (count 0, times 3, interval 1.2 s) for every repeat.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "app_export.h"

namespace platform {
class TextToSpeech;
}

class APP_EXPORT TtsRepeat : public QObject {
    Q_OBJECT
public:
    // `engine` null: the system engine (SystemTtsUtil::fTTS).
    explicit TtsRepeat(QObject* parent = nullptr, platform::TextToSpeech* engine = nullptr);

    QTimer* timer = nullptr;  // the running repeat; null while idle
    int count = 0;            // readings requested in the running repeat
    int times = 3;
    int interval = 1200;      // ms; speakRepeatedly starts with zero

    // Starts the three readings over (cancelling a running repeat) and returns at once.
    void speakRepeatedly(const QString& text);
    bool isRepeating() const { return timer != nullptr; }

private:
    void _tick();
    void _cancel();
    void _engineStateChanged();

    QPointer<platform::TextToSpeech> _engine;
    QString _text;
    bool _awaitingReading = false;  // a reading was requested and has not finished yet
};

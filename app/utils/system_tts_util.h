#pragma once
// Reading a text aloud with the system's own speech engine.
#include <QList>
#include <QMap>
#include <QString>

#include "app_export.h"

namespace platform {
class TextToSpeech;
}

class APP_EXPORT SystemTtsUtil {
public:
    using VoiceMap = QMap<QString, QString>;

    // The one system speech engine of the process (registered by the host); null when the
    // host has none.
    static platform::TextToSpeech* fTTS();

    // Picks Chinese or English by the text, turns formulas into words and markdown into
    // plain text, sets rate, language (and for English the volume) and a voice drawn from
    // the language's list, then asks the engine to speak. Returns once speaking has been
    // requested. Does nothing without an engine.
    static void speakWenan(const QString& text, platform::TextToSpeech* tts);

    static const QList<VoiceMap>& chineseVoices();
    static const QList<VoiceMap>& englishVoices();
    static const QList<VoiceMap>& englishOneWordVoices();

    // The rates above are on a 0..1 scale whose middle is the normal speed; the engine's
    // scale runs from -1 through 0 (normal) to 1.
    static double engineRate(double rate);
};

/*
 * Prepares a text for the system speech engine and has it spoken in a voice drawn at random. The
 * language found in the text decides the rate, the engine language and the list of voices, and
 * formulas and markdown are turned into speakable words before anything is sent. The voice lists
 * are shared constants built on first use. The engine is passed in by the caller, with fTTS as the
 * lookup for the process-wide one.
 */
#include "utils/system_tts_util.h"

#include <QRandomGenerator>
#include <random>

#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/text_to_speech.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"

namespace {

SystemTtsUtil::VoiceMap voice(const char* locale, const char* name) {
    return {{QStringLiteral("locale"), QString::fromUtf8(locale)}, {QStringLiteral("name"), QString::fromUtf8(name)}};
}

SystemTtsUtil::VoiceMap martha() {
    return {{QStringLiteral("gender"), QStringLiteral("Superstar")},
            {QStringLiteral("identifier"), QStringLiteral("com.apple.speech.synthesis.voice.Princess")},
            {QStringLiteral("locale"), QStringLiteral("en-US")},
            {QStringLiteral("name"), QStringLiteral("Martha")},
            {QStringLiteral("quality"), QStringLiteral("default")}};
}

QString describe(const SystemTtsUtil::VoiceMap& map) {
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it) parts << it.key() + QStringLiteral(": ") + it.value();
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

}  // namespace

platform::TextToSpeech* SystemTtsUtil::fTTS() {
    return platform::Services::get<platform::TextToSpeech>().get();
}

const QList<SystemTtsUtil::VoiceMap>& SystemTtsUtil::chineseVoices() {
    // Built once, on the first call, and kept for the life of the process, so the returned
    // reference stays valid and speakWenan may hold a pointer to it.
    static const QList<VoiceMap> list = {voice("zh-CN", "Yu-shu"), voice("zh-CN", "Tingting"), voice("zh-CN", "Li-Mu")};
    return list;
}

const QList<SystemTtsUtil::VoiceMap>& SystemTtsUtil::englishVoices() {
    // A voice listed twice is twice as likely: Aaron holds two of the four places here, so half of
    // the draws give it.
    static const QList<VoiceMap> list = {voice("en-AU", "Karen"), voice("en-US", "Aaron"), voice("en-US", "Aaron"),
                                         martha()};
    return list;
}

const QList<SystemTtsUtil::VoiceMap>& SystemTtsUtil::englishOneWordVoices() {
    static const QList<VoiceMap> list = {voice("en-US", "Good News"), voice("en-US", "Fred"), voice("en-AU", "Karen"),
                                         voice("en-US", "Aaron"),     voice("en-US", "Aaron"), martha(),
                                         voice("en-US", "Samantha")};
    return list;
}

// Maps the 0..1 scale onto -1..1 and clamps the rest: 0.5 gives 0, 0.2 gives -0.6, and 1.3 would
// give 1.6 but is held at 1.
double SystemTtsUtil::engineRate(double rate) { return qBound(-1.0, (rate - 0.5) * 2.0, 1.0); }

void SystemTtsUtil::speakWenan(const QString& text, platform::TextToSpeech* tts) {
    if (!tts) {
        platform::logLine(QStringLiteral("System voice: no speech engine"));
        return;
    }
    // Decided on the raw text, because the formula conversion on the next line needs to know the
    // language.
    const QString lang = Utils::isChinese(text) ? QStringLiteral("zh") : QStringLiteral("en");
    const QString prepared = Utils::cleanMarkdownForTTS(WenAnUtil::wenAnMathToListAddBack(lang, text));

    const QList<VoiceMap>* voices = nullptr;
    if (lang == QStringLiteral("zh")) {
        tts->setRate(engineRate(0.5));
        tts->setLanguage(QStringLiteral("zh-CN"));
        voices = &chineseVoices();
    } else {
        tts->setRate(engineRate(0.2));
        tts->setLanguage(QStringLiteral("en-US"));
        tts->setVolume(1.0);
        // Counts pieces between single spaces: "Hello" gives one and uses the one-word list, "Good
        // morning" gives two. Empty text also counts as one piece.
        voices = prepared.split(u' ').size() < 2 ? &englishOneWordVoices() : &englishVoices();
    }

    // A fresh source for every call.
    std::mt19937 source(QRandomGenerator::system()->generate());
    // Both bounds are inclusive, hence size - 1; the list must not be empty.
    std::uniform_int_distribution<qsizetype> pick(0, voices->size() - 1);
    const VoiceMap& chosen = voices->at(pick(source));
    platform::logLine(describe(chosen));
    // Voices the machine lacks leave the language's default voice in place.
    tts->setVoice(chosen.value(QStringLiteral("name")), chosen.value(QStringLiteral("locale")));

    tts->speak(prepared);
}

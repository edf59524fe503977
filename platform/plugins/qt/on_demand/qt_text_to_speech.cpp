#include <QLocale>
#include <QVoice>
#include <utility>

#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {

QtTextToSpeech::QtTextToSpeech(QObject* parent) : TextToSpeech(parent) {}

// The speech service is connected on first use, not while the program starts.
QTextToSpeech* QtTextToSpeech::engine() const {
    if (!_tts) {
        auto* self = const_cast<QtTextToSpeech*>(this);
        self->_tts = new QTextToSpeech(self);
        connect(_tts, &QTextToSpeech::stateChanged, self, &QtTextToSpeech::onEngineState);
        connect(_tts, &QTextToSpeech::errorOccurred, self,
                [self](QTextToSpeech::ErrorReason, const QString& message) { Q_EMIT self->error(message); });
    }
    return _tts;
}

bool QtTextToSpeech::isAvailable() const { return engine()->state() != QTextToSpeech::Error; }

QString QtTextToSpeech::unavailableReason() const {
    if (isAvailable()) return {};
    const QString why = engine()->errorString();
    return why.isEmpty() ? QStringLiteral("the speech service is not available") : why;
}

void QtTextToSpeech::onEngineState(QTextToSpeech::State s) {
    const State previous = _state;
    switch (s) {
    case QTextToSpeech::Ready: _state = State::Ready; break;
    case QTextToSpeech::Speaking: _state = State::Speaking; break;
    case QTextToSpeech::Paused: _state = State::Paused; break;
    default: _state = State::Error; break;
    }
    if (previous != _state) Q_EMIT stateChanged(_state);
    if (_state == State::Speaking || _state == State::Paused) return;
    // Speaking -> Ready without a stop request is an utterance spoken to its end.
    const bool wasStopped = _stopping;
    _stopping = false;
    if (previous == State::Speaking && _state == State::Ready && !wasStopped) Q_EMIT finished();
    if (!_pending.isEmpty() && _state == State::Ready) engine()->say(std::exchange(_pending, QString()));
    else if (_state == State::Error) _pending.clear();
}

void QtTextToSpeech::speak(const QString& text) {
    if (text.trimmed().isEmpty()) return;
    if (_state == State::Speaking || _state == State::Paused) {
        // Interrupt first; the new text starts once the engine reports it has stopped, so
        // the interrupted utterance never counts as finished and the new one always does.
        _pending = text;
        _stopping = true;
        engine()->stop();
        if (engine()->state() != QTextToSpeech::Speaking && engine()->state() != QTextToSpeech::Paused)
            onEngineState(engine()->state());
        return;
    }
    engine()->say(text);
}

void QtTextToSpeech::stop() {
    _pending.clear();
    if (_state == State::Speaking || _state == State::Paused) _stopping = true;
    engine()->stop();
}

void QtTextToSpeech::pause() { engine()->pause(); }
void QtTextToSpeech::resume() { engine()->resume(); }
void QtTextToSpeech::setRate(double rate) { engine()->setRate(qBound(-1.0, rate, 1.0)); }
void QtTextToSpeech::setPitch(double pitch) { engine()->setPitch(qBound(-1.0, pitch, 1.0)); }
void QtTextToSpeech::setVolume(double volume) { engine()->setVolume(qBound(0.0, volume, 1.0)); }
double QtTextToSpeech::rate() const { return engine()->rate(); }
double QtTextToSpeech::pitch() const { return engine()->pitch(); }
double QtTextToSpeech::volume() const { return engine()->volume(); }

bool QtTextToSpeech::setLanguage(const QString& bcp47) {
    const QLocale wanted(bcp47);
    const QList<QLocale> locales = engine()->availableLocales();
    // Exact match first, then the same language in any territory.
    for (const QLocale& l : locales)
        if (l.language() == wanted.language() && l.territory() == wanted.territory()) {
            engine()->setLocale(l);
            return true;
        }
    for (const QLocale& l : locales)
        if (l.language() == wanted.language()) {
            engine()->setLocale(l);
            return true;
        }
    return setLanguageByVoiceName(wanted);
}

// speech-dispatcher lists the voices of languages that have no locale of their own (such as
// espeak-ng's Mandarin, "cmn") under the C locale, named after the language: "Chinese
// (Mandarin, latin as English)". A voice named after the wanted language is taken from there
// (Mandarin first for Chinese); espeak's variants ("name+variant") are skipped.
bool QtTextToSpeech::setLanguageByVoiceName(const QLocale& wanted) {
    const QString languageName = QLocale::languageToString(wanted.language());
    if (wanted.language() == QLocale::C || languageName.isEmpty()) return false;
    const QLocale previous = engine()->locale();
    for (const QLocale& l : engine()->availableLocales()) {
        if (l.language() != QLocale::C) continue;
        engine()->setLocale(l);
        const QList<QVoice> voices = engine()->availableVoices();
        for (const bool mandarinOnly : {wanted.language() == QLocale::Chinese, false})
            for (const QVoice& v : voices)
                if (v.name().startsWith(languageName) && !v.name().contains(QLatin1Char('+')) &&
                    (!mandarinOnly || v.name().contains(QLatin1String("Mandarin")))) {
                    engine()->setVoice(v);
                    return true;
                }
    }
    engine()->setLocale(previous);
    return false;
}

QString QtTextToSpeech::language() const { return engine()->locale().bcp47Name(); }

QStringList QtTextToSpeech::languages() const {
    QStringList out;
    for (const QLocale& l : engine()->availableLocales()) out << l.bcp47Name();
    out.removeDuplicates();
    return out;
}

namespace {
QString genderText(QVoice::Gender g) {
    switch (g) {
    case QVoice::Male: return QStringLiteral("male");
    case QVoice::Female: return QStringLiteral("female");
    default: return {};
    }
}
}  // namespace

std::vector<TtsVoice> QtTextToSpeech::voices() const {
    std::vector<TtsVoice> out;
    for (const QVoice& v : engine()->availableVoices())
        out.push_back({v.name(), v.locale().bcp47Name(), genderText(v.gender())});
    return out;
}

bool QtTextToSpeech::setVoice(const QString& name, const QString& locale) {
    if (!locale.isEmpty() && !setLanguage(locale)) return false;
    for (const QVoice& v : engine()->availableVoices())
        if (v.name() == name) {
            engine()->setVoice(v);
            return true;
        }
    return false;
}

}  // namespace platform

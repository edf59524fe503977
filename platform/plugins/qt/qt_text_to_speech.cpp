/*
 * Speaks text through a Qt speech engine that is created with the object and owned by it. Requests
 * go to the engine, and onEngineState turns its state changes into this class's state and signals.
 * _state holds the last state reported, and _stopping marks speech that was cut short, so that its
 * end is not taken for a finished utterance. Voices depend on the engine's locale, so the language
 * is set before a voice is chosen.
 */
#include <QLocale>
#include <QVoice>

#include "platform/plugins/qt/qt_services.h"

namespace platform {

QtTextToSpeech::QtTextToSpeech(QObject* parent) : TextToSpeech(parent), _tts(new QTextToSpeech(this)) {
    connect(_tts, &QTextToSpeech::stateChanged, this, &QtTextToSpeech::onEngineState);
    connect(_tts, &QTextToSpeech::errorOccurred, this,
            [this](QTextToSpeech::ErrorReason, const QString& message) { Q_EMIT error(message); });
}

bool QtTextToSpeech::isAvailable() const { return _tts->state() != QTextToSpeech::Error; }

QString QtTextToSpeech::unavailableReason() const {
    if (isAvailable()) return {};
    const QString why = _tts->errorString();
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
    // A repeated state is dropped, so listeners hear of real changes alone.
    if (previous == _state) return;
    Q_EMIT stateChanged(_state);
    // Speaking -> Ready without a stop request is an utterance spoken to its end.
    if (previous == State::Speaking && _state == State::Ready && !_stopping) Q_EMIT finished();
    // Cleared after the check above has read it; the other order would report stopped speech as
    // finished.
    if (_state != State::Speaking) _stopping = false;
}

void QtTextToSpeech::speak(const QString& text) {
    if (text.trimmed().isEmpty()) return;
    _stopping = _state == State::Speaking || _state == State::Paused;
    _tts->say(text);
}

void QtTextToSpeech::stop() {
    // Set before the engine call, which may change the state at once. When idle it stays unset, or
    // it would hide the finished signal of the next utterance.
    if (_state == State::Speaking || _state == State::Paused) _stopping = true;
    _tts->stop();
}

void QtTextToSpeech::pause() { _tts->pause(); }
void QtTextToSpeech::resume() { _tts->resume(); }
// Out-of-range values are clamped: a rate of 1.5 becomes 1 and -3 becomes -1. Volume starts at 0
// instead.
void QtTextToSpeech::setRate(double rate) { _tts->setRate(qBound(-1.0, rate, 1.0)); }
void QtTextToSpeech::setPitch(double pitch) { _tts->setPitch(qBound(-1.0, pitch, 1.0)); }
void QtTextToSpeech::setVolume(double volume) { _tts->setVolume(qBound(0.0, volume, 1.0)); }
double QtTextToSpeech::rate() const { return _tts->rate(); }
double QtTextToSpeech::pitch() const { return _tts->pitch(); }
double QtTextToSpeech::volume() const { return _tts->volume(); }

bool QtTextToSpeech::setLanguage(const QString& bcp47) {
    // With de_DE and de_CH listed, "de-CH" finds its exact match in the first loop; "de-AT" has
    // none and takes de_DE, the first German one.
    const QLocale wanted(bcp47);
    const QList<QLocale> locales = _tts->availableLocales();
    // Exact match first, then the same language in any territory.
    for (const QLocale& l : locales)
        if (l.language() == wanted.language() && l.territory() == wanted.territory()) {
            _tts->setLocale(l);
            return true;
        }
    for (const QLocale& l : locales)
        if (l.language() == wanted.language()) {
            _tts->setLocale(l);
            return true;
        }
    return false;
}

QString QtTextToSpeech::language() const { return _tts->locale().bcp47Name(); }

QStringList QtTextToSpeech::languages() const {
    QStringList out;
    for (const QLocale& l : _tts->availableLocales()) out << l.bcp47Name();
    // Different locales can share one short name.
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

// Qt lists the voices of the current locale, so the result changes with setLanguage.
std::vector<TtsVoice> QtTextToSpeech::voices() const {
    std::vector<TtsVoice> out;
    for (const QVoice& v : _tts->availableVoices())
        out.push_back({v.name(), v.locale().bcp47Name(), genderText(v.gender())});
    return out;
}

bool QtTextToSpeech::setVoice(const QString& name, const QString& locale) {
    // The locale comes first because it decides which voices are listed. If none of them has the
    // name, the new language stays in effect.
    if (!locale.isEmpty() && !setLanguage(locale)) return false;
    for (const QVoice& v : _tts->availableVoices())
        if (v.name() == name) {
            _tts->setVoice(v);
            return true;
        }
    return false;
}

}  // namespace platform

#pragma once
// The system voice: speaks text with the desktop's speech service.
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/export.h"

namespace platform {

struct TtsVoice {
    QString name;
    QString locale;   // BCP 47, e.g. "zh-CN"
    QString gender;   // "male", "female" or empty
};

class FERROLUX_PLATFORM_EXPORT TextToSpeech : public QObject {
    Q_OBJECT
public:
    enum class State { Ready, Speaking, Paused, Error };
    Q_ENUM(State)

    using QObject::QObject;
    ~TextToSpeech() override = default;

    // False (with a reason) when no speech engine can be used on this machine.
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;

    // Speaks `text`, interrupting anything being spoken.
    virtual void speak(const QString& text) = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;

    virtual void setRate(double rate) = 0;      // -1 (slowest) .. 0 (normal) .. 1 (fastest)
    virtual void setPitch(double pitch) = 0;    // -1 .. 0 (normal) .. 1
    virtual void setVolume(double volume) = 0;  // 0 .. 1
    virtual double rate() const = 0;
    virtual double pitch() const = 0;
    virtual double volume() const = 0;

    // Chooses the language by BCP 47 name ("zh-CN", "en-US"); false when the engine has none.
    virtual bool setLanguage(const QString& bcp47) = 0;
    virtual QString language() const = 0;
    virtual QStringList languages() const = 0;

    // The voices of the current language.
    virtual std::vector<TtsVoice> voices() const = 0;
    // Chooses a voice by name (and locale, when given); false when there is no such voice.
    virtual bool setVoice(const QString& name, const QString& locale = {}) = 0;

    virtual State state() const = 0;

Q_SIGNALS:
    void stateChanged(platform::TextToSpeech::State state);
    // An utterance was spoken to its end (not emitted after `stop`).
    void finished();
    void error(const QString& message);
};

}  // namespace platform

#pragma once
// Speech recognition: listens to the microphone and reports recognised words.
#include <QObject>
#include <QString>

#include "platform/export.h"

namespace platform {

struct ListenOptions {
    QString localeId;          // "zh-CN", "en-US"; empty = the system's
    bool partialResults = true;
    int pauseForMs = 3000;     // stop after this much silence
    int listenForMs = 300000;  // stop after this long in any case
};

class FERROLUX_PLATFORM_EXPORT SpeechRecognition : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechRecognition() override = default;

    // False (with a reason) when no recogniser can be used here; `listen` then fails.
    virtual bool available() const = 0;
    virtual QString unavailableReason() const = 0;

    // Starts listening; false (and `error`) when it cannot start.
    virtual bool listen(const ListenOptions& options) = 0;
    virtual void stop() = 0;
    virtual void cancel() = 0;
    virtual bool isListening() const = 0;

Q_SIGNALS:
    // The words recognised so far; `final` on the last result of a listening session.
    void result(const QString& words, bool final);
    // "listening", "notListening" or "done".
    void statusChanged(const QString& status);
    void error(const QString& message);
};

}  // namespace platform

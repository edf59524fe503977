#pragma once
// Recording from the default microphone into a file.
#include <QObject>
#include <QString>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioRecorder() override = default;

    // False when there is no audio input device.
    virtual bool hasInput() const = 0;
    // Starts recording to `path` (the container follows the file's extension).
    virtual bool start(const QString& path) = 0;
    // Stops and returns the path written, or empty when nothing was recorded.
    virtual QString stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool isRecording() const = 0;
    virtual bool isPaused() const = 0;

Q_SIGNALS:
    void recordingChanged(bool recording);
    void error(const QString& message);
};

}  // namespace platform

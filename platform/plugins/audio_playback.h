#pragma once
// Audio playback: a factory of independent players (several may play at once).
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused, Completed };
    Q_ENUM(State)

    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Starts playing a local file, a URL (http(s) or file) or an "assets/…" path.
    // A source that cannot be opened reports `error` and leaves the player stopped.
    virtual void playFile(const QString& path) = 0;
    virtual void playUrl(const QUrl& url) = 0;
    virtual void playAsset(const QString& assetPath) = 0;

    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;

    virtual qint64 position() const = 0;  // ms
    virtual qint64 duration() const = 0;  // ms; 0 while unknown
    virtual State state() const = 0;

    virtual void setVolume(double volume) = 0;        // 0..1
    virtual void setPlaybackRate(double rate) = 0;    // 1 = normal speed

Q_SIGNALS:
    void stateChanged(platform::AudioPlayer::State state);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // Playback reached the end of the source (state becomes Completed).
    void completed();
    void error(const QString& message);
};

class FERROLUX_PLATFORM_EXPORT AudioPlayback {
public:
    virtual ~AudioPlayback() = default;
    // A new player, owned by `parent` (or by the caller when `parent` is null).
    virtual AudioPlayer* createPlayer(QObject* parent = nullptr) = 0;
};

}  // namespace platform

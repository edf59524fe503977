#pragma once
// Video playback: a view that shows a video, with its controls as calls and signals.
#include <QString>
#include <QUrl>
#include <QWidget>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~VideoPlayerView() override = default;

    // A local file path, an "assets/…" path or a URL.
    virtual void setSource(const QString& source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void setVolume(double volume) = 0;  // 0..1
    virtual bool isPlaying() const = 0;
    virtual qint64 position() const = 0;         // ms
    virtual qint64 duration() const = 0;         // ms; 0 while unknown
    virtual QSize videoSize() const = 0;         // empty while unknown

Q_SIGNALS:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void videoSizeChanged(QSize size);
    void completed();
    void error(const QString& message);
};

class FERROLUX_PLATFORM_EXPORT VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
    virtual VideoPlayerView* createView(QWidget* parent = nullptr) = 0;
};

}  // namespace platform

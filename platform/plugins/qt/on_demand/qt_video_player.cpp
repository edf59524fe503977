/*
 * Plays video inside a widget by joining a Qt media player to an audio output and a video widget
 * that fills the view. Calls such as play and setVolume go straight to these objects, and the
 * player's signals come back translated into the view's own. setSource sorts out asset names,
 * absolute paths and URLs before the player sees them. Position, size and playing state are read
 * from the player when asked for, so no copy here can fall behind.
 */
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "platform/assets/assets.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {

namespace {

class QtVideoPlayerView : public VideoPlayerView {
public:
    explicit QtVideoPlayerView(QWidget* parent)
        : VideoPlayerView(parent),
          _player(new QMediaPlayer(this)),
          _output(new QAudioOutput(this)),
          _video(new QVideoWidget(this)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_video);
        _player->setAudioOutput(_output);
        _player->setVideoOutput(_video);
        connect(_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState s) { Q_EMIT playingChanged(s == QMediaPlayer::PlayingState); });
        connect(_player, &QMediaPlayer::positionChanged, this, &VideoPlayerView::positionChanged);
        connect(_player, &QMediaPlayer::durationChanged, this, &VideoPlayerView::durationChanged);
        // The size is part of the metadata, so it is announced when that arrives, not when the
        // source is set.
        connect(_player, &QMediaPlayer::metaDataChanged, this, [this] { Q_EMIT videoSizeChanged(videoSize()); });
        connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            // Endless looping has no end to report, so completed is held back then.
            if (s == QMediaPlayer::EndOfMedia && _player->loops() != QMediaPlayer::Infinite) Q_EMIT completed();
        });
        connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error e, const QString& message) {
            if (e != QMediaPlayer::NoError) Q_EMIT error(message);
        });
    }
    // The player, output and video widget are children and outlive this body, so playback stops
    // while all three still exist.
    ~QtVideoPlayerView() override { _player->stop(); }

    void setSource(const QString& source) override {
        QUrl url;
        if (source.startsWith(QLatin1String("assets/"))) {
            const QString p = Assets::path(source);
            // A missing asset is reported here and the player keeps the source it had.
            if (p.isEmpty() || !QFileInfo(p).isFile()) {
                Q_EMIT error(QStringLiteral("video asset not found: %1").arg(source));
                return;
            }
            url = QUrl::fromLocalFile(p);
        } else if (QFileInfo(source).isAbsolute()) {
            // Parsed as a URL, "/v/a#1.mp4" would lose "#1.mp4" to the fragment; fromLocalFile
            // keeps it in the path.
            url = QUrl::fromLocalFile(source);
        } else {
            url = QUrl(source);
        }
        if (!url.isValid() || url.isEmpty()) {
            Q_EMIT error(QStringLiteral("invalid video source: %1").arg(source));
            return;
        }
        _player->setSource(url);
    }
    void play() override { _player->play(); }
    void pause() override { _player->pause(); }
    void stop() override { _player->stop(); }
    // -500 becomes 0; the upper end is not limited here.
    void seek(qint64 positionMs) override { _player->setPosition(qMax<qint64>(0, positionMs)); }
    void setLooping(bool looping) override { _player->setLoops(looping ? QMediaPlayer::Infinite : QMediaPlayer::Once); }
    void setVolume(double volume) override { _output->setVolume(static_cast<float>(qBound(0.0, volume, 1.0))); }
    bool isPlaying() const override { return _player->playbackState() == QMediaPlayer::PlayingState; }
    qint64 position() const override { return _player->position(); }
    qint64 duration() const override { return _player->duration(); }
    QSize videoSize() const override {
        // Gives an invalid size, -1 by -1, while the metadata has no resolution.
        return _player->metaData().value(QMediaMetaData::Resolution).toSize();
    }

private:
    QMediaPlayer* _player;
    QAudioOutput* _output;
    QVideoWidget* _video;
};

}  // namespace

VideoPlayerView* QtVideoPlayer::createView(QWidget* parent) { return new QtVideoPlayerView(parent); }

}  // namespace platform

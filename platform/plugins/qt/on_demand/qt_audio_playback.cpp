/*
 * Plays sound from a file, an address or an asset on a QMediaPlayer and keeps a playback state of
 * its own beside it. An asset becomes a file path and a file path becomes a URL, so the three ways
 * in meet in playUrl(). Failures go through fail() and state changes through setState(), which
 * tells the listeners.
 */
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>

#include "platform/assets/assets.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {

QtAudioPlayer::QtAudioPlayer(QObject* parent)
    : AudioPlayer(parent), _player(new QMediaPlayer(this)), _output(new QAudioOutput(this)) {
    // In Qt 6 a QMediaPlayer is silent until it is given an output.
    _player->setAudioOutput(_output);
    connect(_player, &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
    connect(_player, &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            // The state changes before the signal goes out, so a listener of completed() already
            // reads Completed and may call resume() to play again.
            setState(State::Completed);
            Q_EMIT completed();
        } else if (status == QMediaPlayer::InvalidMedia) {
            fail(_player->errorString().isEmpty() ? QStringLiteral("the audio source cannot be played")
                                                  : _player->errorString());
        }
    });
    connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error e, const QString& message) {
        if (e != QMediaPlayer::NoError) fail(message);
    });
}

QtAudioPlayer::~QtAudioPlayer() { _player->stop(); }

void QtAudioPlayer::setState(State s) {
    // Setting the current state again emits nothing, so stop() on a stopped player is silent.
    if (_state == s) return;
    _state = s;
    Q_EMIT stateChanged(s);
}

void QtAudioPlayer::fail(const QString& message) {
    _player->stop();
    // Stopped is set before error() goes out, so a handler that starts another source does not
    // have its Playing state overwritten afterwards.
    setState(State::Stopped);
    Q_EMIT error(message);
}

void QtAudioPlayer::playFile(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        fail(QStringLiteral("audio file not found: %1").arg(path));
        return;
    }
    playUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void QtAudioPlayer::playUrl(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) {
        fail(QStringLiteral("invalid audio address: %1").arg(url.toString()));
        return;
    }
    _player->stop();
    _player->setSource(url);
    _player->play();
    // Playing is reported at once, before the source has loaded; one that turns out unplayable
    // moves to Stopped later, through the handlers in the constructor.
    setState(State::Playing);
}

void QtAudioPlayer::playAsset(const QString& assetPath) {
    const QString p = Assets::path(assetPath);
    if (p.isEmpty()) {
        fail(QStringLiteral("not an asset path: %1").arg(assetPath));
        return;
    }
    playFile(p);
}

void QtAudioPlayer::pause() {
    if (_state != State::Playing) return;
    _player->pause();
    setState(State::Paused);
}

void QtAudioPlayer::resume() {
    if (_state != State::Paused && _state != State::Completed) return;
    if (_player->source().isEmpty()) return;
    _player->play();
    setState(State::Playing);
}

void QtAudioPlayer::stop() {
    _player->stop();
    setState(State::Stopped);
}

void QtAudioPlayer::seek(qint64 positionMs) { _player->setPosition(qMax<qint64>(0, positionMs)); }
qint64 QtAudioPlayer::position() const { return _player->position(); }
qint64 QtAudioPlayer::duration() const { return _player->duration(); }
// A volume of 1.5 becomes 1.0 and one of -0.2 becomes 0.0.
void QtAudioPlayer::setVolume(double volume) { _output->setVolume(static_cast<float>(qBound(0.0, volume, 1.0))); }
void QtAudioPlayer::setPlaybackRate(double rate) { _player->setPlaybackRate(rate > 0 ? rate : 1.0); }

}  // namespace platform

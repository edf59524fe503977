#pragma once
// Audio playback that plays nothing: it records the files it was asked to play and reports
// them as playing at once. A file whose name holds "broken" fails to play.
#include <QStringList>

#include "platform/plugins/audio_playback.h"

class FakePlayer : public platform::AudioPlayer {
public:
    explicit FakePlayer(QStringList* played, QObject* parent) : AudioPlayer(parent), _played(played) {}
    void playFile(const QString& path) override {
        if (path.contains(QStringLiteral("broken"))) {
            Q_EMIT error(QStringLiteral("cannot decode"));
            return;
        }
        _played->append(path);
        setState(State::Playing);
    }
    void playUrl(const QUrl& url) override { playFile(url.toString()); }
    void playAsset(const QString& path) override { playFile(path); }
    void pause() override { setState(State::Paused); }
    void resume() override { setState(State::Playing); }
    void stop() override { setState(State::Stopped); }
    void seek(qint64) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    State state() const override { return _state; }
    void setVolume(double) override {}
    void setPlaybackRate(double) override {}

private:
    void setState(State s) {
        _state = s;
        Q_EMIT stateChanged(s);
    }
    QStringList* _played;
    State _state = State::Stopped;
};

class FakePlayback : public platform::AudioPlayback {
public:
    QStringList played;
    platform::AudioPlayer* createPlayer(QObject* parent) override { return new FakePlayer(&played, parent); }
};

/*
 * Stands in for the audio device in tests. FakePlayback creates the players, and they all append
 * to its one list, so a test sees what was played, in order, whichever player did it. Local files
 * pass through a header check first; URLs and assets go straight to the list.
 */
#pragma once
// Audio playback that plays nothing: it records the files it was asked to play and reports
// them as playing at once. A file that is not an MP3 (by its first bytes) fails to play.
#include <QFile>
#include <QStringList>

#include "platform/plugins/audio_playback.h"

class FakePlayer : public platform::AudioPlayer {
public:
    explicit FakePlayer(QStringList* played, QObject* parent) : AudioPlayer(parent), _played(played) {}
    void playFile(const QString& path) override {
        if (!isMp3(path)) {
            // A refused file is neither recorded nor changes the state; the error signal is the
            // only trace.
            Q_EMIT error(QStringLiteral("cannot decode"));
            return;
        }
        play(path);
    }
    void playUrl(const QUrl& url) override { play(url.toString()); }
    void playAsset(const QString& path) override { play(path); }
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
    static bool isMp3(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray head = f.read(3);
        return head.startsWith("ID3") ||
               (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0);
    }
    void play(const QString& path) {
        _played->append(path);
        setState(State::Playing);
    }
    void setState(State s) {
        // Stored before the signal, so a slot that calls state() sees the new value.
        _state = s;
        Q_EMIT stateChanged(s);
    }
    // Not owned: it points into the FakePlayback, which must outlive its players.
    QStringList* _played;
    State _state = State::Stopped;
};

class FakePlayback : public platform::AudioPlayback {
public:
    QStringList played;
    platform::AudioPlayer* createPlayer(QObject* parent) override { return new FakePlayer(&played, parent); }
};

/*
 * Declares Qt implementations of the abstract plugin interfaces. The player, the recorder and the
 * speech class are QObjects that keep state between calls. The other classes have no data members:
 * they create players, views or documents, or answer from the system when asked.
 */
#pragma once
// The Qt-backed services whose libraries are large (sound, video and the camera through the
// media library, printing and page views with the PDF renderer, the speech engine). They live in their own
// library, loaded the first time the application asks for one of them, so that starting the
// program does not load and bind those libraries.
#include <QTextToSpeech>

#include "platform/export.h"
#include "platform/plugins/audio_playback.h"
#include "platform/plugins/audio_recorder.h"
#include "platform/plugins/camera.h"
#include "platform/plugins/pdf_engine.h"
#include "platform/plugins/permissions.h"
#include "platform/plugins/printing.h"
#include "platform/plugins/text_to_speech.h"
#include "platform/plugins/video_player.h"

// The declarations below use these classes through pointers, so naming them is enough and the
// media headers stay out of the files that include this one. QTextToSpeech is included in full
// because its nested State type appears in a signature.
class QMediaPlayer;
class QAudioOutput;
class QMediaRecorder;
class QMediaCaptureSession;
class QAudioInput;

namespace platform {

class FERROLUX_PLATFORM_EXPORT QtAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject* parent = nullptr);
    ~QtAudioPlayer() override;
    void playFile(const QString& path) override;
    void playUrl(const QUrl& url) override;
    void playAsset(const QString& assetPath) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    qint64 position() const override;
    qint64 duration() const override;
    // Returns the copy kept here, not QMediaPlayer's own playback state: it has a Completed value,
    // which QMediaPlayer reports as a media status instead.
    State state() const override { return _state; }
    void setVolume(double volume) override;
    void setPlaybackRate(double rate) override;

private:
    void setState(State s);
    void fail(const QString& message);
    // Both are children of this object, made in its constructor, so they need no null test and no
    // delete.
    QMediaPlayer* _player;
    QAudioOutput* _output;
    State _state = State::Stopped;
};


class FERROLUX_PLATFORM_EXPORT QtAudioPlayback : public AudioPlayback {
public:
    // With a null parent the caller has to delete the player.
    AudioPlayer* createPlayer(QObject* parent = nullptr) override { return new QtAudioPlayer(parent); }
};


// Nothing is remembered: request() returns what status() finds at that moment, so the answer for a
// microphone or a camera changes as devices come and go.
class FERROLUX_PLATFORM_EXPORT QtPermissions : public Permissions {
public:
    PermissionStatus status(PermissionKind kind) const override;
    QCoro::Task<PermissionStatus> request(PermissionKind kind) override;
};


class FERROLUX_PLATFORM_EXPORT QtAudioRecorder : public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(QObject* parent = nullptr);
    ~QtAudioRecorder() override;
    bool hasInput() const override;
    bool start(const QString& path) override;
    QString stop() override;
    void pause() override;
    void resume() override;
    bool isRecording() const override;
    bool isPaused() const override;

private:
    // Const, though the first call fills in the three pointers below. start() calls it; the
    // methods that ask for or change a running recording test _recorder for null instead, so they
    // do not build the pipeline.
    QMediaRecorder* recorder() const;
    QMediaCaptureSession* _session = nullptr;
    QAudioInput* _input = nullptr;
    QMediaRecorder* _recorder = nullptr;
    // Absolute path given to the last start(), returned by stop() when the recorder's own location
    // cannot be used.
    QString _path;
};


class FERROLUX_PLATFORM_EXPORT QtVideoPlayer : public VideoPlayer {
public:
    VideoPlayerView* createView(QWidget* parent = nullptr) override;
};


class FERROLUX_PLATFORM_EXPORT QtCamera : public Camera {
public:
    CameraView* createView(QWidget* parent = nullptr) override;
    QStringList devices() override;
    CameraView* createViewOf(int index, QWidget* parent = nullptr) override;
};


class FERROLUX_PLATFORM_EXPORT QtTextToSpeech : public TextToSpeech {
    Q_OBJECT
public:
    explicit QtTextToSpeech(QObject* parent = nullptr);
    bool isAvailable() const override;
    QString unavailableReason() const override;
    void speak(const QString& text) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void setRate(double rate) override;
    void setPitch(double pitch) override;
    void setVolume(double volume) override;
    double rate() const override;
    double pitch() const override;
    double volume() const override;
    bool setLanguage(const QString& bcp47) override;
    QString language() const override;
    QStringList languages() const override;
    std::vector<TtsVoice> voices() const override;
    bool setVoice(const QString& name, const QString& locale = {}) override;
    State state() const override { return _state; }

private:
    QTextToSpeech* engine() const;
    bool setLanguageByVoiceName(const QLocale& wanted);
    // Takes the engine's own state type, which is distinct from the State that state() returns.
    void onEngineState(QTextToSpeech::State s);
    QTextToSpeech* _tts = nullptr;
    State _state = State::Ready;
    bool _stopping = false;
    QString _pending;  // text to speak once an interrupted utterance has stopped
};

class FERROLUX_PLATFORM_EXPORT QtPrinting : public Printing {
public:
    QCoro::Task<Result> printPdf(QByteArray pdf, QString jobName, QPageSize pageSize) override;
    QStringList printers() const override;
    QString defaultPrinter() const override;
};

// Keeps no reference to what it opens: each successful open() returns a separate document owned by
// the caller.
class FERROLUX_PLATFORM_EXPORT QtPdfEngine : public PdfEngine {
public:
    std::unique_ptr<PdfDocument> open(const QString& path) override;
};

}  // namespace platform

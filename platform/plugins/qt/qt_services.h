#pragma once
// The Qt-backed implementations of the platform services, registered by the host's plug-ins.
#include <QPointer>
#include <memory>

#include "platform/export.h"
#include "platform/plugins/audio_playback.h"
#include "platform/plugins/audio_recorder.h"
#include "platform/plugins/connectivity.h"
#include "platform/plugins/file_selector.h"
#include "platform/plugins/permissions.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "platform/plugins/screen_info.h"
#include "platform/plugins/share.h"
#include "platform/plugins/speech_recognition.h"
#include "platform/plugins/url_launcher.h"
#include "platform/plugins/video_player.h"
#include "platform/plugins/window_manager.h"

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
    State state() const override { return _state; }
    void setVolume(double volume) override;
    void setPlaybackRate(double rate) override;

private:
    void setState(State s);
    void fail(const QString& message);
    QMediaPlayer* _player;
    QAudioOutput* _output;
    State _state = State::Stopped;
};

class FERROLUX_PLATFORM_EXPORT QtAudioPlayback : public AudioPlayback {
public:
    AudioPlayer* createPlayer(QObject* parent = nullptr) override { return new QtAudioPlayer(parent); }
};

class FERROLUX_PLATFORM_EXPORT QtConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit QtConnectivity(QObject* parent = nullptr);
    bool isOnline() const override;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // Loads the system's network-state backend on first use, not while the program starts.
    bool ensureBackend() const;
    mutable bool _tried = false;
    mutable bool _hasBackend = false;
};

class FERROLUX_PLATFORM_EXPORT QtFileSelector : public FileSelector {
public:
    QCoro::Task<QString> openFile(FileSelectOptions options) override;
    QCoro::Task<QStringList> openFiles(FileSelectOptions options) override;
    QCoro::Task<QString> savePath(FileSelectOptions options, QString suggestedName) override;
    QCoro::Task<QString> pickFolder(FileSelectOptions options) override;

    // "PDF documents (*.pdf);;Images (*.png *.jpg)"; exposed for the dialogs and tests.
    static QString nameFilters(const std::vector<FileTypeFilter>& filters);
};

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
    QMediaRecorder* recorder() const;
    QMediaCaptureSession* _session = nullptr;
    QAudioInput* _input = nullptr;
    QMediaRecorder* _recorder = nullptr;
    QString _path;
};

class FERROLUX_PLATFORM_EXPORT QtScreenInfo : public ScreenInfo {
public:
    std::vector<ScreenDescription> screens() const override;
    ScreenDescription primary() const override;
    QPoint cursorPosition() const override;
};

class FERROLUX_PLATFORM_EXPORT QtShare : public Share {
public:
    Result shareText(const QString& text, const QString& subject = {}) override;
    Result shareFiles(const QStringList& paths, const QString& text = {}) override;
};

// No offline recogniser is available to Qt on this desktop: `available()` is false and
// `listen` reports why instead of producing results.
class FERROLUX_PLATFORM_EXPORT UnavailableSpeechRecognition : public SpeechRecognition {
    Q_OBJECT
public:
    using SpeechRecognition::SpeechRecognition;
    bool available() const override { return false; }
    QString unavailableReason() const override;
    bool listen(const ListenOptions& options) override;
    void stop() override {}
    void cancel() override {}
    bool isListening() const override { return false; }
};

class FERROLUX_PLATFORM_EXPORT QtUrlLauncher : public UrlLauncher {
public:
    bool canLaunch(const QUrl& url) const override;
    bool launch(const QUrl& url) override;
};

class FERROLUX_PLATFORM_EXPORT QtVideoPlayer : public VideoPlayer {
public:
    VideoPlayerView* createView(QWidget* parent = nullptr) override;
};

class FERROLUX_PLATFORM_EXPORT QtWindowManager : public WindowManager {
public:
    void setTitle(const QString& title) override;
    QString title() const override;
    void setSize(const QSize& size) override;
    QSize size() const override;
    void setMinimumSize(const QSize& size) override;
    void center() override;
    void setPosition(const QPoint& topLeft) override;
    QPoint position() const override;
    void show() override;
    void hide() override;
    void focus() override;
    bool isFocused() const override;
    bool isVisible() const override;
};

}  // namespace platform

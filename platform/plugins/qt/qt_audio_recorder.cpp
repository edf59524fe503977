/*
 * Records from an audio input into a file through a Qt capture session that joins the input to the
 * recorder. start picks the container and codec from the file name, sets them and the output
 * location, and then begins; stop ends the recording and returns the file's path. The recorder's
 * own state answers isRecording and isPaused, and a paused recording still counts as recording.
 */
#include <QAudioDevice>
#include <QAudioInput>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

#include "platform/plugins/qt/qt_services.h"

namespace platform {

QtAudioRecorder::QtAudioRecorder(QObject* parent)
    : AudioRecorder(parent),
      _session(new QMediaCaptureSession(this)),
      _input(new QAudioInput(this)),
      _recorder(new QMediaRecorder(this)) {
    _session->setAudioInput(_input);
    _session->setRecorder(_recorder);
    connect(_recorder, &QMediaRecorder::recorderStateChanged, this,
            [this](QMediaRecorder::RecorderState s) { Q_EMIT recordingChanged(s != QMediaRecorder::StoppedState); });
    connect(_recorder, &QMediaRecorder::errorOccurred, this,
            [this](QMediaRecorder::Error, const QString& message) { Q_EMIT error(message); });
}

QtAudioRecorder::~QtAudioRecorder() { _recorder->stop(); }

bool QtAudioRecorder::hasInput() const { return !QMediaDevices::audioInputs().isEmpty(); }

bool QtAudioRecorder::start(const QString& path) {
    if (!hasInput()) {
        Q_EMIT error(QStringLiteral("no audio input device"));
        return false;
    }
    // A paused recording must be stopped before a new one starts. Unlike a missing device, this
    // refusal sends no error signal.
    if (isRecording()) return false;
    // "Take.WAV" gives "wav"; "note.m4a" or a name with no suffix reaches the last branch, AAC in
    // MPEG-4.
    const QString suffix = QFileInfo(path).suffix().toLower();
    QMediaFormat format;
    if (suffix == QLatin1String("wav")) {
        format.setFileFormat(QMediaFormat::Wave);
        format.setAudioCodec(QMediaFormat::AudioCodec::Wave);
    } else if (suffix == QLatin1String("mp3")) {
        format.setFileFormat(QMediaFormat::MP3);
        format.setAudioCodec(QMediaFormat::AudioCodec::MP3);
    } else if (suffix == QLatin1String("ogg") || suffix == QLatin1String("opus")) {
        format.setFileFormat(QMediaFormat::Ogg);
        format.setAudioCodec(QMediaFormat::AudioCodec::Opus);
    } else {
        format.setFileFormat(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    }
    _recorder->setMediaFormat(format);
    _path = QFileInfo(path).absoluteFilePath();
    _recorder->setOutputLocation(QUrl::fromLocalFile(_path));
    _recorder->record();
    // True means recording was requested; a failure in the recorder arrives through the error
    // signal.
    return true;
}

QString QtAudioRecorder::stop() {
    if (_recorder->recorderState() == QMediaRecorder::StoppedState) return {};
    _recorder->stop();
    // The recorder may have written to another location than asked, so its own answer is tried
    // first and the requested path is the fallback.
    const QString written = _recorder->actualLocation().isLocalFile() ? _recorder->actualLocation().toLocalFile() : _path;
    return QFileInfo::exists(written) ? written : _path;
}

void QtAudioRecorder::pause() { _recorder->pause(); }
void QtAudioRecorder::resume() {
    // record() on a stopped recorder would begin a new recording, so resume acts on a paused one
    // alone.
    if (_recorder->recorderState() == QMediaRecorder::PausedState) _recorder->record();
}
bool QtAudioRecorder::isRecording() const { return _recorder->recorderState() != QMediaRecorder::StoppedState; }
bool QtAudioRecorder::isPaused() const { return _recorder->recorderState() == QMediaRecorder::PausedState; }

}  // namespace platform

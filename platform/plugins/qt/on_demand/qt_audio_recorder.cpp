/*
 * Records the default microphone through a capture session that joins a QAudioInput to a
 * QMediaRecorder. The first start() that finds an input builds these objects through recorder();
 * until then the other calls see a null _recorder and treat it as not recording. Whether a
 * recording runs is read from the recorder itself, while the requested path is stored for stop()
 * to fall back on.
 */
#include <QAudioDevice>
#include <QAudioInput>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {

QtAudioRecorder::QtAudioRecorder(QObject* parent) : AudioRecorder(parent) {}

// The capture pipeline is built on first use, not while the program starts.
QMediaRecorder* QtAudioRecorder::recorder() const {
    if (_recorder) return _recorder;
    // The method is const but fills the members on first use, hence the cast. As their parent,
    // this object deletes all three.
    auto* self = const_cast<QtAudioRecorder*>(this);
    self->_session = new QMediaCaptureSession(self);
    self->_input = new QAudioInput(self);
    self->_recorder = new QMediaRecorder(self);
    _session->setAudioInput(_input);
    _session->setRecorder(_recorder);
    // Paused counts as recording, so a pause emits recordingChanged(true) again; the stopped state
    // alone gives false.
    connect(_recorder, &QMediaRecorder::recorderStateChanged, self,
            [self](QMediaRecorder::RecorderState s) { Q_EMIT self->recordingChanged(s != QMediaRecorder::StoppedState); });
    connect(_recorder, &QMediaRecorder::errorOccurred, self,
            [self](QMediaRecorder::Error, const QString& message) { Q_EMIT self->error(message); });
    return _recorder;
}

QtAudioRecorder::~QtAudioRecorder() {
    if (_recorder) _recorder->stop();
}

bool QtAudioRecorder::hasInput() const { return !QMediaDevices::audioInputs().isEmpty(); }

bool QtAudioRecorder::start(const QString& path) {
    if (!hasInput()) {
        Q_EMIT error(QStringLiteral("no audio input device"));
        return false;
    }
    // A paused recording blocks a new start too; this case returns false without an error signal.
    if (isRecording()) return false;
    // "Note.WAV" gives "wav"; an extension not listed below, or none, is recorded as AAC in MPEG-4
    // audio.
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
    // recorder() has to come first: it creates the _recorder that the next lines use directly.
    recorder()->setMediaFormat(format);
    _path = QFileInfo(path).absoluteFilePath();
    _recorder->setOutputLocation(QUrl::fromLocalFile(_path));
    _recorder->record();
    return true;
}

QString QtAudioRecorder::stop() {
    if (!_recorder || _recorder->recorderState() == QMediaRecorder::StoppedState) return {};
    _recorder->stop();
    // The recorder may write to another name than the one asked for, so its own location is tried
    // first; _path stands in when that is not a local file or does not exist.
    const QString written = _recorder->actualLocation().isLocalFile() ? _recorder->actualLocation().toLocalFile() : _path;
    return QFileInfo::exists(written) ? written : _path;
}

void QtAudioRecorder::pause() {
    if (_recorder) _recorder->pause();
}
void QtAudioRecorder::resume() {
    // record() on a stopped recorder would begin a new recording, hence the test for a paused one.
    if (_recorder && _recorder->recorderState() == QMediaRecorder::PausedState) _recorder->record();
}
bool QtAudioRecorder::isRecording() const { return _recorder && _recorder->recorderState() != QMediaRecorder::StoppedState; }
bool QtAudioRecorder::isPaused() const { return _recorder && _recorder->recorderState() == QMediaRecorder::PausedState; }

}  // namespace platform

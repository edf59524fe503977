#pragma once
// Reads a text aloud with the cloud voice of the speech service. Every result is kept as an
// mp3 in the audio folder and played with this instance's own player; a work's audio is also
// looked for on the app server before anything is synthesised, and uploaded to the work
// after a synthesis. Texts of up to 290 UTF-16 units go by one streaming request, longer
// ones become a task polled every 2 seconds.
//
// Each page that reads aloud owns one TTSUtil; stopping its player is the owner's business.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "platform/plugins/audio_playback.h"

class AllWork;
class QNetworkAccessManager;

class APP_EXPORT TTSUtil : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void()>;
    using PlayerStateCallback = std::function<void(platform::AudioPlayer::State)>;

    struct Options {
        QString gptVoice;              // accepted, not used: the voice follows the language
        QString msgId;                 // names message audio
        QString workAudio;             // the work's audio file name on the server
        std::optional<qint64> workId;  // >= 1: the text is a work's
        std::optional<qint64> workUserId;
    };

    static constexpr int kShortTextLimit = 290;  // UTF-16 units
    static constexpr int kPollIntervalMs = 2000;

    explicit TTSUtil(QObject* parent = nullptr);
    ~TTSUtil() override;

    // Reads `text` (markdown allowed): the cached file, else the work's server copy, else a
    // synthesis. `onDone` follows a successful reading, `onError` a failed synthesis; exactly
    // one of them is called (none when a newer long task of this instance replaced this one).
    QCoro::Task<> processTTS(Callback onError, PlayerStateCallback onPlayerStateChanged, Callback onDone, QString text,
                             Options options = {});

    // The message audio file of that id in the audio folder; none when it was never read.
    QCoro::Task<std::optional<QString>> getMsgAudioFile(QString msgId);

    // After a work's text changed: deletes its cached audio in both languages and has the
    // app server regenerate its voice; the new file name is announced as "audioSaved".
    QCoro::Task<> removeLocalMp3(AllWork work);

    platform::AudioPlayer* player() const { return _player; }

    // The file names used for a message and for a work; never a path: separators and ".."
    // are removed from the ids.
    static QString messageFileName(const QString& msgId, const QString& format = QStringLiteral("mp3"));
    static QString workFileName(qint64 workId, qint64 userId, const QString& lang);
    // The voice named in a server voice file "voice_<name>_workid…" ("_" may occur inside
    // the name, as in "zhibei_emo"); nothing when the name does not follow that form.
    static std::optional<QString> voiceOfFileName(const QString& fileName);
    // The file name of a text read without a message or work id: named after a digest of
    // the text and the voice.
    static QString textFileName(const QString& text, const QString& voiceName, const QString& format = QStringLiteral("mp3"));
    // The folder every cached audio file lives in.
    static QString audioFolderPath();
    // The speech service's synthesis gateway and the task notification placeholder
    // (settings "aliTtsGatewayHost", "aliTtsNotifyUrl").
    static QString gatewayHost();
    static QString notifyUrl();

    // The instance's settings, as sent to the service.
    QString appKey;
    QString voice;
    QString format = QStringLiteral("mp3");
    int sampleRate = 16000;
    int speechRate = 0;

private:
    struct Target {
        QString fileName;
        QString lang;
        qint64 workId = 0;
    };

    QCoro::Task<bool> _play(QString path);
    QCoro::Task<bool> _shortTts(QString text, Target target);
    QCoro::Task<bool> _saveAudio(QUrl address, Target target);
    QCoro::Task<> _requestLongTts4Post(QString text, Target target, Callback onError, Callback onDone);
    void _waitLoop4Complete(QString taskId, QString requestId, QString token, Target target, Callback onError,
                            Callback onDone);
    QCoro::Task<> _pollOnce(int generation, QUrl query, Target target, Callback onError, Callback onDone);
    void _endPoll();

    platform::AudioPlayer* _player = nullptr;
    PlayerStateCallback _onPlayerStateChanged;
    QTimer* _pollTimer = nullptr;
    int _pollGeneration = 0;  // changes whenever a poll ends or is replaced
    std::shared_ptr<QNetworkAccessManager> _pollClient;  // one client for every tick of a poll
};

/*
 * Gets spoken audio for a text from the first source that works: a file already on disk, the
 * work's copy on the app server, or synthesis by the Aliyun speech gateway, and plays it. The
 * language, voice, speed and file name are settled first, and the sources share that file name so
 * that a later run finds the audio on disk. Short texts are synthesised by one request, long ones
 * by a submitted task that a timer polls, and both end in the same save step. Everything runs as
 * coroutines on the event loop, so the object may vanish during a wait; a QPointer to it is
 * checked before its members are used again.
 */
#include "utils/tts_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariantMap>
#include <nlohmann/json.hpp>

#include <qcoro/qcorosignal.h>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "models/all_work.h"
#include "models/ai_model.h"
#include "network/ai_repository.h"
#include "network/article_repository.h"
#include "platform/dialog/dialog_service.h"
#include "platform/async/async.h"
#include "platform/engine/services.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "tools/statistics_tools.h"
#include "utils/aliyun_util.h"
#include "utils/download_util.h"
#include "utils/ecma_regex.h"
#include "utils/plain_http_client.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"

using Json = nlohmann::ordered_json;

namespace {

// The gateway's error_code for success. jsonInt gives 0 for a missing code, so an answer without
// one counts as a failure.
constexpr int kTaskSuccess = 20000000;
constexpr int kPlayConfirmMs = 5000;

// "k=v&k=v" with every value percent-encoded ("+" included, so it never turns into a space).
QUrl withQuery(const QString& base, const QList<QPair<QString, QString>>& pairs) {
    QByteArray query;
    for (const auto& [k, v] : pairs) {
        if (!query.isEmpty()) query += '&';
        // The text "1+1 = 2" becomes text=1%2B1%20%3D%202, so its "+" and "=" cannot be mistaken
        // for query syntax.
        query += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    return QUrl::fromEncoded(base.toUtf8() + '?' + query, QUrl::StrictMode);
}

// Empty for a non-object, a missing key or a value that is not a string. The contains test has to
// come first, because indexing a const object with an absent key is undefined.
QString jsonText(const Json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) && obj[key].is_string() ? QString::fromStdString(obj[key].get<std::string>())
                                                                        : QString();
}

// Reads 0 for anything that is not an integer, including a number sent as a string. Callers that
// treat 0 as success need a second check.
qint64 jsonInt(const Json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) && obj[key].is_number_integer() ? obj[key].get<qint64>() : 0;
}

// An id as it may appear inside a file name: no separators, no "..".
QString plainId(QString id) {
    // Separators go before the dots, since removing them can bring two dots together: "./."
    // becomes "..", which the loop below then removes.
    id.remove(u'/');
    id.remove(u'\\');
    id.remove(QChar(0));
    while (id.contains(QStringLiteral(".."))) id.remove(QStringLiteral(".."));
    return id;
}

void countAudioGeneration() {
    // Runs detached, so playback does not wait for the statistics. The lambda captures nothing
    // because its closure is destroyed at the end of this statement, while the coroutine may still
    // be suspended.
    platform::fireAndForget(
        []() -> QCoro::Task<> {
            if (StatisticsTools* stats = co_await StatisticsTools::getInstance()) stats->recordAudioGeneration();
        }(),
        "recordAudioGeneration");
}

}  // namespace

// ---- names and settings -------------------------------------------------------------------

QString TTSUtil::messageFileName(const QString& msgId, const QString& fmt) {
    // Id "42" with format "mp3" gives miravel_42.mp3. processTTS and getMsgAudioFile both build
    // the name here, which is how one finds what the other saved.
    return QStringLiteral("miravel_") + plainId(msgId) + QStringLiteral(".") + plainId(fmt);
}

// The voice is hashed along with the text, so the same words in another voice get their own file.
// The zero character between them keeps "ab" + "c" apart from "a" + "bc".
QString TTSUtil::textFileName(const QString& text, const QString& voiceName, const QString& fmt) {
    // A text without an id is cached under its own content: another text never replays it.
    const QByteArray digest =
        QCryptographicHash::hash((voiceName + QChar(0) + text).toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return messageFileName(QStringLiteral("text_") + QString::fromLatin1(digest), fmt);
}

QString TTSUtil::workFileName(qint64 workId, qint64 userId, const QString& lang) {
    // Work 12 of user 7 in Chinese gives myaudio_12_7_zh.mp3. removeLocalMp3 rebuilds this name to
    // delete the file, so both uses must keep the same arguments.
    return QStringLiteral("myaudio_%1_%2_%3.mp3").arg(workId).arg(userId).arg(plainId(lang));
}

QString TTSUtil::audioFolderPath() { return DownloadUtil::audioFolderPath(); }

std::optional<QString> TTSUtil::voiceOfFileName(const QString& fileName) {
    // The lazy group stops at the first "_workid": "voice_aiyu_workid9.mp3" gives "aiyu". With
    // nothing between the markers the result is an empty string, not nullopt.
    static const QRegularExpression pattern = ecma::regex(QStringLiteral("voice_(.*?)_workid"));
    const auto match = pattern.match(fileName);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

QString TTSUtil::gatewayHost() {
    // Trailing slashes are cut off because callers append paths that begin with one.
    QString host = DeploySettings::text(QStringLiteral("aliTtsGatewayHost"),
                                        QStringLiteral("https://nls-gateway-cn-shanghai.aliyuncs.com"));
    while (host.endsWith(u'/')) host.chop(1);
    return host;
}

QString TTSUtil::notifyUrl() {
    return DeploySettings::text(QStringLiteral("aliTtsNotifyUrl"), QStringLiteral("https://localhost/tts/notify"));
}

// ---- instance ---------------------------------------------------------------------------

TTSUtil::TTSUtil(QObject* parent) : QObject(parent), appKey(AppConfig::aliYunYinAppkey) {
    // Without a playback service no player is created, and _play then answers false for every
    // file.
    if (auto playback = platform::Services::get<platform::AudioPlayback>()) {
        _player = playback->createPlayer(this);
        // One subscription for the player's life; states go to the callback of the moment.
        connect(_player, &platform::AudioPlayer::stateChanged, this, [this](platform::AudioPlayer::State s) {
            if (_onPlayerStateChanged) _onPlayerStateChanged(s);
        });
    }
}

TTSUtil::~TTSUtil() { _endPoll(); }

// Starts the file and waits for the player's first answer. False means there is no player, it
// reported an error, or this object or the player went away during the wait.
QCoro::Task<bool> TTSUtil::_play(QString path) {
    if (!_player) {
        platform::logLine(QStringLiteral("No audio player to play ") + QFileInfo(path).fileName());
        co_return false;
    }
    QPointer<TTSUtil> self(this);
    QPointer<platform::AudioPlayer> player(_player);
    // Shared with both handlers, because they can outlive this coroutine's frame when it returns
    // early. The first answer wins; later signals leave it unchanged.
    auto outcome = std::make_shared<int>(0);  // 1 playing, -1 failed
    // Connected before playFile so that an answer given at once is not missed. Completed counts
    // too, since a very short clip may be over before Playing is seen.
    auto started = connect(_player, &platform::AudioPlayer::stateChanged, this, [outcome](platform::AudioPlayer::State s) {
        if (*outcome == 0 && (s == platform::AudioPlayer::State::Playing || s == platform::AudioPlayer::State::Completed))
            *outcome = 1;
    });
    auto failed = connect(_player, &platform::AudioPlayer::error, this, [outcome](const QString& message) {
        if (*outcome == 0) {
            *outcome = -1;
            platform::logLine(QStringLiteral("Audio player error: ") + message);
        }
    });
    _player->playFile(path);
    // The player answers on the event loop: wait until it plays or fails.
    for (int waited = 0; *outcome == 0 && waited < kPlayConfirmMs; waited += 20) {
        // Checks every 20 ms, so at most 250 rounds make up the 5000 ms limit.
        co_await platform::delay(20);
        if (!self || !player) co_return false;
    }
    disconnect(started);
    disconnect(failed);
    co_return *outcome >= 0;  // no answer in time: taken as playing
}

// Tries the three sources in order and moves on when one yields nothing playable. The parameters
// are taken by value because they must survive the waits.
QCoro::Task<> TTSUtil::processTTS(Callback onError, PlayerStateCallback onPlayerStateChanged, Callback onDone,
                                  QString text, Options options) {
    QPointer<TTSUtil> self(this);
    // There is one player per object, so from here its states go to this call's callback and no
    // longer to an earlier one's.
    _onPlayerStateChanged = std::move(onPlayerStateChanged);

    QString cleaned = Utils::cleanMarkdownForTTS(text);
    const QString lang = Utils::isChinese(cleaned) ? QStringLiteral("zh") : QStringLiteral("en");
    const qint64 workId = options.workId.value_or(0);
    // An id of 0 is not a work: it gets no work file name, server copy or upload, though it does
    // select a different English voice below.
    const bool isWork = options.workId.has_value() && workId >= 1;

    if (lang == QStringLiteral("en")) {
        // The voice must be set before the file name is built, because textFileName hashes it. An
        // id given as 0 selects aitong; no id, or any other id, selects lydia.
        voice = options.workId.has_value() && workId == 0 ? QStringLiteral("aitong") : QStringLiteral("lydia");
        speechRate = -460;
        // An equals sign marks the text as a formula: "1+1=2" becomes "1 plus 1=2", while "C++" in
        // ordinary prose is left alone.
        if (cleaned.contains(u'=')) cleaned.replace(QStringLiteral("+"), QStringLiteral(" plus "));
    } else {
        voice = QStringLiteral("zhibei_emo");
        speechRate = -100;
        if (cleaned.contains(u'=')) cleaned.replace(QStringLiteral("+"), QStringLiteral("加"));
    }

    Target target;
    target.lang = lang;
    target.workId = workId;
    // The most specific identity names the file: a work first, then a message id, then a digest of
    // the text itself.
    if (isWork) target.fileName = workFileName(workId, options.workUserId.value_or(0), lang);
    else if (!options.msgId.isEmpty()) target.fileName = messageFileName(options.msgId, format);
    else target.fileName = textFileName(cleaned, voice, format);

    // 1. The file an earlier run left.
    const std::optional<QString> cached = co_await DownloadUtil::checkIfExist(target.fileName);
    if (!self) co_return;
    if (cached) {
        // A file that is present but will not play does not end the run. The later sources are
        // tried, and synthesis replaces the file under the same name.
        const bool played = co_await _play(*cached);
        if (!self) co_return;
        if (played) {
            platform::logLine(QStringLiteral("Local audio file found and played: ") + *cached);
            if (onDone) onDone();
            co_return;
        }
        platform::logLine(QStringLiteral("Failed to play local audio file: ") + target.fileName);
    }

    // 2. The work's copy on the app server.
    if (isWork && !options.workAudio.isEmpty()) {
        QString name = options.workAudio;
        // Looks for "mp3" anywhere in the name, so "abc" becomes "abc.mp3" and "abc.mp3" stays as
        // it is.
        if (!name.contains(QStringLiteral("mp3"))) name += QStringLiteral(".mp3");
        const QString address = AppConfig::currentServer() + QStringLiteral("/playerbgimages/泊岩用户上传/Audio/") +
                                QString::fromUtf8(QUrl::toPercentEncoding(name));
        // The download does not make the folder; without it a first download could never be kept.
        QDir().mkpath(audioFolderPath());
        std::optional<QString> file;
        // A download that throws leaves the file empty, the same as one that returns nothing.
        // Neither reaches onError, because synthesis can still succeed.
        try {
            file = co_await DownloadUtil().downloadAudio(address, target.fileName);
        } catch (const std::exception& e) {
            platform::logLine(QStringLiteral("Error downloading audio from server: ") + QString::fromUtf8(e.what()) +
                              QStringLiteral(", falling back to TTS"));
        }
        if (!self) co_return;
        const bool played = file && co_await _play(*file);
        if (!self) co_return;
        if (played) {
            platform::logLine(QStringLiteral("Server audio downloaded and played successfully"));
            if (onDone) onDone();
            co_return;
        }
        platform::logLine(QStringLiteral("Failed to download audio from server, falling back to TTS"));
    }

    // 3. Synthesis.
    if (cleaned.size() <= kShortTextLimit) {
        // The limit counts UTF-16 units of the cleaned text. This path has its final result when
        // the call returns, so the callbacks are run here.
        const bool ok = co_await _shortTts(cleaned, target);
        if (!self) co_return;
        if (ok) {
            if (onDone) onDone();
        } else if (onError) {
            onError();
        }
        co_return;
    }
    // Returns once the task has been submitted, not when the audio is ready. The callbacks move
    // along with it and are run by the polling, or here on an early failure.
    co_await _requestLongTts4Post(cleaned, target, std::move(onError), std::move(onDone));
}

QCoro::Task<bool> TTSUtil::_shortTts(QString text, Target target) {
    QPointer<TTSUtil> self(this);
    const std::optional<QString> token = co_await AliyunUtil().getToken();
    if (!self) co_return false;
    // A missing token is sent as an empty one instead of stopping here; a refusal then shows up in
    // _saveAudio as an answer that is not audio.
    const QUrl address = withQuery(gatewayHost() + QStringLiteral("/stream/v1/tts"),
                                   {{QStringLiteral("appkey"), appKey},
                                    {QStringLiteral("token"), token.value_or(QString())},
                                    {QStringLiteral("text"), text},
                                    {QStringLiteral("format"), format},
                                    {QStringLiteral("voice"), voice},
                                    {QStringLiteral("speech_rate"), QString::number(speechRate)},
                                    {QStringLiteral("sample_rate"), QString::number(sampleRate)}});
    co_return co_await _saveAudio(address, target);
}

// Last step of both kinds of synthesis: fetches the audio, stores it under the target's name,
// plays it and, for a work, uploads it. The result tells whether the file was saved.
QCoro::Task<bool> TTSUtil::_saveAudio(QUrl address, Target target) {
    QPointer<TTSUtil> self(this);
    const PlainHttpReply reply = co_await PlainHttpClient::get(address);
    if (!self) co_return false;
    // A 200 status is not enough. An answer of any other content type, such as an error message in
    // JSON, must not be stored as audio or later runs would find it as the cached file.
    if (reply.status != 200 || reply.contentType != "audio/mpeg") {
        platform::logLine(QStringLiteral("Speech audio not received: ") +
                          (reply.error.isEmpty() ? QStringLiteral("content type ") + QString::fromUtf8(reply.contentType)
                                                 : reply.error));
        co_return false;
    }
    const QString path = audioFolderPath() + u'/' + target.fileName;
    QDir().mkpath(audioFolderPath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed or short
    // write leaves an earlier file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reply.body) != reply.body.size() || !file.commit()) {
        platform::logLine(QStringLiteral("音频保存失败：") + file.errorString());
        co_return false;
    }
    platform::logLine(QStringLiteral("音频保存成功！") + path);
    // Whether it plays does not change the result: the file is on disk and the next run can use
    // it.
    co_await _play(path);
    // Still true, since the save succeeded, but the count and the upload are skipped.
    if (!self) co_return true;
    // Cached files and server copies do not pass through here, so one synthesis is counted once
    // however often it is replayed.
    countAudioGeneration();
    if (target.workId > 0) {
        const qint64 workId = target.workId;
        const QString lang = target.lang;
        // The values go in as parameters, which are copied into the coroutine's frame. Captures
        // would live in the temporary closure and be gone by the time the upload resumes.
        platform::fireAndForget(
            [](qint64 id, QString file, QString language) -> QCoro::Task<> {
                co_await ArticleRepository::uploadAudio(id, file, language);
            }(workId, path, lang),
            "uploadAudio");
    }
    co_return true;
}

// Submits a long text as an asynchronous task. The answer carries only a task id; the audio's
// address comes later through polling.
QCoro::Task<> TTSUtil::_requestLongTts4Post(QString text, Target target, Callback onError, Callback onDone) {
    QPointer<TTSUtil> self(this);
    const std::optional<QString> token = co_await AliyunUtil().getToken();
    if (!self) co_return;
    Json body = Json::object();
    body["context"] = {{"device_id", "device_id"}};
    body["header"] = {{"appkey", appKey.toStdString()}, {"token", token.value_or(QString()).toStdString()}};
    Json ttsRequest = Json::object();
    ttsRequest["text"] = text.toStdString();
    ttsRequest["voice"] = voice.toStdString();
    // Fixed, because _saveAudio accepts nothing but audio/mpeg.
    ttsRequest["format"] = "mp3";
    ttsRequest["sample_rate"] = sampleRate;
    ttsRequest["enable_subtitle"] = false;
    ttsRequest["speech_rate"] = speechRate;
    Json payload = Json::object();
    // With notification off, the result is learned by polling alone.
    payload["enable_notify"] = false;
    payload["notify_url"] = notifyUrl().toStdString();
    payload["tts_request"] = ttsRequest;
    body["payload"] = payload;

    PlainHttpClient::Headers headers;
    headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    const PlainHttpReply reply = co_await PlainHttpClient::post(
        QUrl(gatewayHost() + QStringLiteral("/rest/v1/tts/async")), QByteArray::fromStdString(body.dump()), headers);
    if (!self) co_return;
    if (!reply.error.isEmpty()) {
        platform::logLine(QStringLiteral("Http Request Fail: ") + reply.error);
        if (onError) onError();
        co_return;
    }
    // Parsing without exceptions: a broken body gives a discarded value, which is not an object,
    // so the error code reads 0 and the request is reported as failed.
    const Json answer = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    const qint64 errorCode = jsonInt(answer, "error_code");
    const QString requestId = jsonText(answer, "request_id");
    const QString taskId = answer.is_object() && answer.contains("data") ? jsonText(answer["data"], "task_id") : QString();
    if (errorCode != kTaskSuccess) {
        platform::logLine(QStringLiteral("Request Error: status=") + QString::number(errorCode));
        if (onError) onError();
        co_return;
    }
    // Not awaited: this sets up the timer and returns. From here on the callbacks belong to the
    // poll.
    _waitLoop4Complete(taskId, requestId, token.value_or(QString()), target, std::move(onError), std::move(onDone));
}

void TTSUtil::_waitLoop4Complete(QString taskId, QString requestId, QString token, Target target, Callback onError,
                                 Callback onDone) {
    _endPoll();  // a newer task replaces the one being polled
    // Read after _endPoll has raised it. If it was 3, this poll carries 4, and a request still
    // running with 3 sees the difference and drops its answer.
    const int generation = _pollGeneration;
    const QUrl query = withQuery(gatewayHost() + QStringLiteral("/rest/v1/tts/async"),
                                 {{QStringLiteral("appkey"), appKey},
                                  {QStringLiteral("task_id"), taskId},
                                  {QStringLiteral("token"), token},
                                  {QStringLiteral("request_id"), requestId}});
    // One network manager serves all ticks of this poll, so they can reuse its connection.
    _pollClient = std::make_shared<QNetworkAccessManager>();
    _pollTimer = new QTimer(this);
    _pollTimer->setInterval(kPollIntervalMs);
    // Everything is captured by value since the timer fires long after this function has returned.
    // The first query goes out one interval from now.
    connect(_pollTimer, &QTimer::timeout, this, [this, generation, query, target, onError, onDone] {
        platform::fireAndForget(_pollOnce(generation, query, target, onError, onDone), "tts poll");
    });
    _pollTimer->start();
}

// One tick of the poll. A slow answer can overlap the next tick, so several of these may be
// waiting at once; the generation lets only the first conclusive one act.
QCoro::Task<> TTSUtil::_pollOnce(int generation, QUrl query, Target target, Callback onError, Callback onDone) {
    QPointer<TTSUtil> self(this);
    if (generation != _pollGeneration || !_pollClient) co_return;
    const std::shared_ptr<QNetworkAccessManager> client = _pollClient;  // outlives this tick's reply
    const PlainHttpReply reply = co_await PlainHttpClient::get(client, query);
    // The poll may have ended (done, failed or replaced) while this tick's request ran.
    if (!self || generation != _pollGeneration) co_return;
    // A single transport error ends the poll; it is not retried on the next tick.
    if (!reply.error.isEmpty()) {
        _endPoll();
        platform::logLine(QStringLiteral("Tts poll failed: ") + reply.error);
        if (onError) onError();
        co_return;
    }
    const Json answer = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    const qint64 errorCode = jsonInt(answer, "error_code");
    const QString address =
        answer.is_object() && answer.contains("data") && answer["data"].is_object() ? jsonText(answer["data"], "audio_address")
                                                                                      : QString();
    // Success without an address means the task is still queued or running. The timer is left on,
    // so the next tick asks again.
    if (errorCode == kTaskSuccess && address.isEmpty()) {
        platform::logLine(QStringLiteral("Tts Queuing...please wait..."));
        co_return;
    }
    // Must come before the wait in _saveAudio. Otherwise the timer would keep firing, and an
    // overlapping tick could save the same audio and run the callbacks a second time.
    _endPoll();
    if (errorCode != kTaskSuccess) {
        platform::logLine(QStringLiteral("Tts task failed: error_code=") + QString::number(errorCode));
        if (onError) onError();
        co_return;
    }
    const bool saved = co_await _saveAudio(QUrl(address), target);
    if (!self) co_return;
    if (!saved) {
        if (onError) onError();
        co_return;
    }
    // Sent for works only, and only after the file is on disk, so a listener can open it by this
    // name.
    if (target.workId >= 1)
        AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("fileName"), target.fileName},
                                                {QStringLiteral("type"), QStringLiteral("audioSaved")}});
    if (onDone) onDone();
}

void TTSUtil::_endPoll() {
    // Raised even when no timer is running: stopping the timer does not recall a request already
    // sent, but this makes its answer stale.
    ++_pollGeneration;
    if (_pollTimer) {
        _pollTimer->stop();
        _pollTimer->deleteLater();
        _pollTimer = nullptr;
    }
}

QCoro::Task<std::optional<QString>> TTSUtil::getMsgAudioFile(QString msgId) {
    // A pure disk lookup that starts no download or synthesis. It uses the current format, so
    // audio saved under a different one is not found.
    const QString path = audioFolderPath() + u'/' + messageFileName(msgId, format);
    if (QFileInfo(path).isFile()) co_return path;
    co_return std::nullopt;
}

// Deletes the work's local audio and then asks the server to generate it again, in the voice named
// in the old audio file where there is one.
QCoro::Task<> TTSUtil::removeLocalMp3(AllWork work) {
    QPointer<TTSUtil> self(this);
    const qint64 id = work.id.value_or(0);
    const qint64 userId = work.userId.value_or(0);
    // The first field that is set wins, even when it holds an empty string; the Chinese one is
    // looked at first.
    const QString audioName = work.audioZh ? *work.audioZh : work.audioEn ? *work.audioEn : QString();
    const QString text = work.wenAn ? *work.wenAn : work.wenAnTran ? *work.wenAnTran : QString();

    const QString lang = Utils::isChinese(text) ? QStringLiteral("zh") : QStringLiteral("en");
    // Defaults by language, used when the old file name does not carry a voice.
    QString voiceName = lang == QStringLiteral("zh") ? QStringLiteral("aiyu") : QStringLiteral("echo");
    if (const std::optional<QString> named = voiceOfFileName(audioName)) voiceName = *named;
    else platform::logLine(QStringLiteral("No match found"));

    const QString cleaned = Utils::cleanMarkdownForTTS(text);

    // Both languages are tried, because the text may have changed language since the file was
    // saved.
    for (const QString& language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        const QString path = audioFolderPath() + u'/' + workFileName(id, userId, language);
        if (!QFileInfo::exists(path)) continue;
        if (QFile::remove(path)) platform::logLine(QStringLiteral("MP3文件已成功删除！") + path);
        else platform::logLine(QStringLiteral("删除文件时出现错误：") + path);
    }

    // The local files are already gone at this point; without a voice or any text left there is
    // nothing to request.
    if (voiceName.isEmpty() || cleaned.isEmpty()) co_return;
    VoiceEntry entry;
    // Takes the first entry for this voice. If none matches, the entry stays empty and the source
    // below gets the map's default value.
    for (const VoiceEntry& e : AppConfig::soundList()) {
        if (e.value(QStringLiteral("voice")) == voiceName) {
            entry = e;
            break;
        }
    }
    VoiceAiModel model;
    model.Voice = voiceName;
    // Judged again on the cleaned text to steer the formula conversion. The request's Lang and the
    // choice of reply field below keep the language of the raw text.
    const QString spokenLang = Utils::isChinese(cleaned) ? QStringLiteral("zh") : QStringLiteral("en");
    model.WenAn = WenAnUtil::wenAnMathToListAddBack(spokenLang, cleaned);
    model.UserId = userId;
    model.WorkId = id;
    model.Source = entry.value(QStringLiteral("source"));
    model.Lang = lang;

    auto& dialogs = platform::DialogService::instance();
    dialogs.showLoading(QStringLiteral("正在生成AI语音，请稍等"));
    QString failure;
    // Failures are collected as text instead of returning early, so every outcome handled here
    // passes through the dismissal of the loading box below.
    try {
        const Json reply = co_await AiRepository::aliSpeech(model);
        const Json data = reply.is_object() && reply.contains("data") ? reply["data"] : Json();
        const QString fileName = jsonText(data, lang == QStringLiteral("zh") ? "audioZh" : "audioEn");
        // A reply without a code also reads as 0, so success requires a file name for the chosen
        // language as well.
        if (jsonInt(reply, "code") != 0 || fileName.isEmpty()) {
            failure = reply.is_object() && reply.contains("msg") ? jsonText(reply, "msg") : QStringLiteral("no audio");
            // Used when msg is present but empty or not a string, so that the failure is never
            // blank and the toast still appears.
            if (failure.isEmpty()) failure = QStringLiteral("code ") + QString::number(jsonInt(reply, "code"));
        } else {
            // The server counted this generation already (AiRepository); it is not counted twice.
            AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("fileName"), fileName},
                                                    {QStringLiteral("type"), QStringLiteral("audioSaved")}});
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    dialogs.dismissLoading();
    if (!failure.isEmpty()) {
        // The user sees a fixed sentence, while the actual reason goes to the log only.
        platform::fireAndForget(dialogs.showToast(QStringLiteral("语音生成失败，请稍后再试")), "toast");
        platform::logLine(QStringLiteral("aliSpeech error: ") + failure);
    }
    (void)self;
}

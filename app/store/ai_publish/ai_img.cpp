/*
 * Turns a text prompt into a picture through a remote service, one task at a time. A commit
 * submits the prompt, the reply yields a task id, and a timer then asks for the status until the
 * service reports an end. A finished picture is downloaded, test-decoded and written to a scratch
 * file before the success callback gets it. Each step carries its task number and compares it with
 * the current one after every wait, so a newer commit silences the older chain. The `_done` flag
 * lets a task report only one outcome.
 */
#include "store/ai_publish/ai_img.h"

#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "platform/async/async.h"
#include "platform/log/log.h"
#include "utils/plain_http_client.h"

namespace {

using Json = nlohmann::ordered_json;

PlainHttpClient::Headers serviceHeaders() {
    return {{"Authorization", "Bearer " + AppConfig::aliWanxiangAppkey.toUtf8()}, {"Content-Type", "application/json"}};
}

// Never throws: unreadable text or a value other than an object becomes an empty object, so
// callers can look up keys directly.
Json parseObject(const QByteArray& body) {
    Json j = Json::parse(body.toStdString(), nullptr, false);
    return j.is_object() ? j : Json::object();
}

// Reads a text two levels down: with "output" and "task_id", {"output":{"task_id":"ab12"}} gives
// "ab12". A missing key or a wrong type gives an empty string. The contains() tests must come
// first, as [] on a const object requires the key to exist.
QString textAt(const Json& j, const char* a, const char* b) {
    if (!j.contains(a) || !j[a].is_object()) return {};
    const Json& inner = j[a];
    if (!inner.contains(b) || !inner[b].is_string()) return {};
    return QString::fromStdString(inner[b].get<std::string>());
}

// The returned object owns the file on disk, which vanishes with the last shared pointer. Null
// means that the file could not be created or fully written.
std::shared_ptr<QTemporaryFile> scratchFile(const QByteArray& bytes) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/ai_img");
    QDir().mkpath(folder);
    auto file = std::make_shared<QTemporaryFile>(folder + QStringLiteral("/picture-XXXXXX.img"));
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush()) return nullptr;
    // Closing only releases the handle; the file stays until the object is destroyed.
    file->close();
    return file;
}

}  // namespace

AiImgStore::AiImgStore(QObject* parent) : QObject(parent) {}

AiImgStore::~AiImgStore() { _stopTimer(); }

// A new tick limit counts from the next tick, a new period from the next startTime() and a new
// time-out from the next workCommit().
void AiImgStore::setTiming(int periodMs, int tickLimit, int requestTimeoutMs) {
    _periodMs = periodMs;
    _tickLimit = tickLimit;
    _requestTimeoutMs = requestTimeoutMs;
}

bool AiImgStore::acceptableResultUrl(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Starting a task abandons the one before: its timer stops, its number becomes outdated and its
// callbacks are replaced without being called.
void AiImgStore::workCommit(QString prompt, Success success, Failure failure) {
    _stopTimer();
    const int task = ++_task;
    _done = false;
    _success = std::move(success);
    _failure = std::move(failure);
    _manager = std::make_shared<QNetworkAccessManager>();
    // This time-out covers the status requests and the download; the submission does not go
    // through this manager.
    _manager->setTransferTimeout(_requestTimeoutMs);
    platform::fireAndForget(_submit(task, std::move(prompt)), "AI picture submit");
}

QCoro::Task<> AiImgStore::_submit(int task, QString prompt) {
    QPointer<AiImgStore> self(this);
    // The double braces matter: {{"prompt", text}} becomes an object with one key, while
    // {"prompt", text} would become an array of two strings.
    const Json body{
        {"model", "wanx2.0-t2i-turbo"},
        {"input", {{"prompt", prompt.toStdString()}}},
        {"parameters", {{"size", "720*1280"}, {"watermark", false}, {"prompt_extend", true}, {"n", 1}, {"seed", 42}}},
    };
    PlainHttpClient::Headers headers = serviceHeaders();
    headers.append(qMakePair(QByteArrayLiteral("X-DashScope-Async"), QByteArrayLiteral("enable")));
    const PlainHttpReply reply = co_await PlainHttpClient::post(
        PlainHttpClient::serviceUrl(QStringLiteral("dashscopeHost"),
                                    QStringLiteral("/api/v1/services/aigc/text2image/image-synthesis")),
        QByteArray::fromStdString(body.dump()), headers);
    // The pointer is tested first, because `_task` may only be read while the store exists.
    if (!self || task != _task) co_return;
    FLOG(QStringLiteral("AI picture submit: ") + QString::fromUtf8(reply.body.left(2000)));
    if (!reply.ok()) co_return _fail(task, QStringLiteral("Error: ") + reply.error);
    const QString taskId = textAt(parseObject(reply.body), "output", "task_id");
    if (taskId.isEmpty()) co_return _fail(task, QStringLiteral("no task id"));
    startTime(task, taskId);
}

void AiImgStore::startTime(int task, QString taskId) {
    _stopTimer();
    _count = 0;
    _statusPending = false;
    auto* timer = new QTimer(this);
    // With a period of 1000 ms and a limit of 60, ticks 1 to 60 may ask and tick 61 fails the
    // task, about 61 seconds after the start. Ticks that skip their request count too, so the
    // limit bounds the waiting time and not the number of requests.
    timer->setInterval(_periodMs);
    _timer = timer;
    connect(timer, &QTimer::timeout, this, [this, task, taskId] {
        if (task != _task || _done) return _stopTimer();
        if (++_count > _tickLimit) return _fail(task, QStringLiteral("time limit"));
        // One status request at a time: a slow service is not asked again before it answered.
        if (_statusPending) return;
        _statusPending = true;
        platform::fireAndForget(getStatus(task, taskId), "AI picture status");
    });
    timer->start();
}

QCoro::Task<> AiImgStore::getStatus(int task, QString taskId) {
    QPointer<AiImgStore> self(this);
    QUrl url = PlainHttpClient::serviceUrl(QStringLiteral("dashscopeHost"), QStringLiteral("/api/v1/tasks/"));
    // The id is one path segment, whatever it holds.
    url.setPath(url.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(taskId)), QUrl::StrictMode);
    const PlainHttpReply reply = co_await PlainHttpClient::get(_manager, url, serviceHeaders());
    if (!self) co_return;
    // A reply of an older task must leave the flag alone, as it may now stand for a request of the
    // newer one.
    if (task == _task) _statusPending = false;
    if (task != _task || _done) co_return;
    if (!reply.ok()) {
        FLOG(QStringLiteral("AI picture status: ") + reply.error);
        co_return;  // the next tick asks again
    }
    const Json j = parseObject(reply.body);
    const QString status = textAt(j, "output", "task_status");
    if (status == QLatin1String("FAILED") || status == QLatin1String("CANCELED") || status == QLatin1String("UNKNOWN"))
        co_return _fail(task, QStringLiteral("task ") + status);
    // Any other status, including the empty one of an unreadable reply, means that polling goes
    // on.
    if (status != QLatin1String("SUCCEEDED")) co_return;
    // From here the tick limit no longer applies; the download is bounded by the manager's
    // time-out.
    _stopTimer();
    QString address;
    // The key is sure to exist, since the status was just read from inside it.
    const Json& output = j["output"];
    if (output.contains("results") && output["results"].is_array() && !output["results"].empty()) {
        const Json& first = output["results"][0];
        if (first.is_object() && first.contains("url") && first["url"].is_string())
            address = QString::fromStdString(first["url"].get<std::string>());
    }
    if (address.isEmpty()) co_return _fail(task, QStringLiteral("finished without a picture"));
    co_await _fetch(task, address);
}

QCoro::Task<> AiImgStore::_fetch(int task, QString address) {
    QPointer<AiImgStore> self(this);
    const QUrl url(address, QUrl::StrictMode);
    if (!acceptableResultUrl(url)) co_return _fail(task, QStringLiteral("picture address refused"));
    _done = true;  // no further status reply counts while the picture comes
    const PlainHttpReply reply = co_await PlainHttpClient::get(_manager, url);
    if (!self || task != _task) co_return;
    // Reopened because _succeed() and _fail() ignore a task that is marked done.
    _done = false;
    if (!reply.ok() || reply.status != 200) co_return _fail(task, QStringLiteral("picture download: ") + reply.error);
    // Decoding is left to a worker: the interface thread never waits on an image.
    const QByteArray bytes = reply.body;
    // The worker gets its own QByteArray, which shares the data without a deep copy, and touches
    // nothing of the store.
    QFuture<bool> decoded = QtConcurrent::run([bytes] { return !QImage::fromData(bytes).isNull(); });
    const bool isImage = co_await decoded;
    if (!self || task != _task) co_return;
    if (!isImage) co_return _fail(task, QStringLiteral("the picture is no image"));
    auto file = scratchFile(reply.body);
    if (!file) co_return _fail(task, QStringLiteral("the picture cannot be written"));
    _succeed(task, Picture{address, std::move(file)});
}

void AiImgStore::_stopTimer() {
    if (_timer) {
        _timer->stop();
        // Deleted later and not at once, because this may run inside the timer's own timeout
        // signal.
        _timer->deleteLater();
    }
    _timer = nullptr;
}

void AiImgStore::_succeed(int task, Picture picture) {
    if (task != _task || _done) return;
    // Closed before the callback runs, so nothing it triggers can report this task again.
    _done = true;
    _stopTimer();
    if (auto success = std::move(_success)) success(std::move(picture));
    _failure = nullptr;
}

void AiImgStore::_fail(int task, const QString& why) {
    if (task != _task || _done) return;
    _done = true;
    _stopTimer();
    FLOG(QStringLiteral("AI picture failed: ") + why);
    // Both callbacks are taken out of the store before the failure one runs, so it may start a new
    // task without losing that task's callbacks.
    _success = nullptr;
    if (auto failure = std::move(_failure)) failure();
}

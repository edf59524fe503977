#pragma once
// The text-to-image task of the AI image dialog: submit a description, ask for the task's
// status every second (at most 60 times), and fetch the finished picture into a private
// scratch file. The service's address is the deployment setting "dashscopeHost"; its key is
// AppConfig::aliWanxiangAppkey, sent as a bearer token and never logged.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QTemporaryFile;
class QTimer;
class QNetworkAccessManager;

class APP_EXPORT AiImgStore : public QObject {
    Q_OBJECT
public:
    // A finished picture: where the service put it, and the copy in the private cache. The
    // copy is removed when the last holder lets it go.
    struct Picture {
        QString url;
        std::shared_ptr<QTemporaryFile> file;
    };
    using Success = std::function<void(Picture)>;
    using Failure = std::function<void()>;

    explicit AiImgStore(QObject* parent = nullptr);
    ~AiImgStore() override;

    // Submits `prompt` and reports exactly one outcome, unless a newer task started or the
    // store is gone first.
    void workCommit(QString prompt, Success success, Failure failure);

    // Only https addresses with a host are fetched.
    static bool acceptableResultUrl(const QUrl& url);

    // Timing (tests make it short): the poll period, the number of polls, the time-out of
    // each status request and of the picture download.
    void setTiming(int periodMs, int tickLimit, int requestTimeoutMs);
    int ticks() const { return _count; }

private:
    QCoro::Task<> _submit(int task, QString prompt);
    void startTime(int task, QString taskId);
    QCoro::Task<> getStatus(int task, QString taskId);
    QCoro::Task<> _fetch(int task, QString url);
    void _stopTimer();
    void _succeed(int task, Picture picture);
    void _fail(int task, const QString& why);

    QPointer<QTimer> _timer;
    int _count = 0;
    bool _statusPending = false;  // a status request is on its way
    int _task = 0;  // the current task; replies of older ones are dropped
    bool _done = true;
    Success _success;
    Failure _failure;
    int _periodMs = 1000;
    int _tickLimit = 60;
    int _requestTimeoutMs = 20000;
    std::shared_ptr<QNetworkAccessManager> _manager;
};

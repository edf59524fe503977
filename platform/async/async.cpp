#include "platform/async/async.h"

#include <QTimer>
#include <exception>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "platform/log/log.h"

namespace platform {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("%1 failed: %2").arg(what, QString::fromUtf8(e.what())));
    } catch (...) {
        logLine(QStringLiteral("%1 failed with an unknown error").arg(what));
    }
}
}  // namespace

void fireAndForget(QCoro::Task<> task, const char* what) {
    // The wrapper owns the task; QCoro keeps a started, unawaited task alive until it ends.
    guarded(std::move(task), QString::fromUtf8(what));
}

QCoro::Task<> delay(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QCoro::Task<> awaitDestroyed(QPointer<QObject> object) {
    if (!object) co_return;
    co_await qCoro(object.data(), &QObject::destroyed);
}

void runLater(QObject* context, int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, context, std::move(fn));
}

}  // namespace platform

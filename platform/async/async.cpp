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
    // A coarse timer may fire up to 5% early; an awaited delay lasts at least its time.
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(ms);
    co_await timer;
}

namespace {
// Relays `destroyed` through an object that outlives it: a queued resumption with the
// dying object as its context would be dropped together with it.
class DestroyWatch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void gone();
};
}  // namespace

QCoro::Task<> awaitDestroyed(QPointer<QObject> object) {
    if (!object) co_return;
    DestroyWatch watch;
    QObject::connect(object.data(), &QObject::destroyed, &watch, &DestroyWatch::gone, Qt::DirectConnection);
    co_await qCoro(&watch, &DestroyWatch::gone);
}

void runLater(QObject* context, int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, context, std::move(fn));
}

}  // namespace platform

#include "async.moc"

/*
 * Keeps named secrets in the system keychain, with a copy in memory that is filled by loads and
 * changed at once by writes and removals. Each keychain job runs through runJob, which turns its
 * outcome into a Result; SecureStore reaches it through a replaceable Backend. A name counts as
 * loaded once its answer is settled, even if nothing was found, and loadFinished wakes those
 * waiting for it. When the backend reports a failure other than a timeout, the store works from
 * memory alone until setBackend is called.
 */
#include "platform/secure/secure_store.h"

#include <QElapsedTimer>
#include <QPointer>
#include <chrono>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "platform/async/async.h"
#include "platform/log/log.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("ferrolux");

// How long a keychain write or removal may take before its caller hears that protected
// storage did not answer. A read has no limit: a locked keyring answers once it is unlocked.
constexpr int kJobTimeoutMs = 5000;

template <typename JobT>
QCoro::Task<SecureStore::Result> runJob(JobT* rawJob, std::optional<int> timeoutMs) {
    // The coroutine can resume from within the job's own finished signal, so the job is deleted
    // later, not on the spot. Auto-delete is turned off because error() and the text are read
    // after it has finished.
    std::unique_ptr<JobT, void (*)(JobT*)> job(rawJob, [](JobT* j) { j->deleteLater(); });
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // never fall back to a plain file
    bool done = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(), [&done] { done = true; });
    // Listen before starting: a job may finish at once.
    auto finished = qCoro(job.get(), &QKeychain::Job::finished,
                          timeoutMs ? std::chrono::milliseconds(*timeoutMs) : std::chrono::milliseconds(-1));
    job->start();
    // If start() already finished the job, the signal has passed and waiting for it would hang a
    // read, which has no time limit.
    if (!done) co_await std::move(finished);
    SecureStore::Result r;
    if (!done) {
        r.status = SecureStore::Result::Unavailable;
        // Sets a slow keychain apart from a failing one: callers do not switch to memory for a
        // timeout.
        r.timedOut = true;
        r.error = QStringLiteral("protected storage did not answer");
        co_return r;
    }
    switch (job->error()) {
        case QKeychain::NoError:
            r.status = SecureStore::Result::Ok;
            // Only the read job has a text to fetch, so this line must not be compiled for the
            // other job types.
            if constexpr (std::is_same_v<JobT, QKeychain::ReadPasswordJob>) r.value = job->textData();
            break;
        case QKeychain::EntryNotFound:
            r.status = SecureStore::Result::NotFound;
            break;
        default:
            r.status = SecureStore::Result::Unavailable;
            r.error = job->errorString();
            break;
    }
    co_return r;
}

class KeychainBackend final : public SecureStore::Backend {
public:
    QCoro::Task<SecureStore::Result> read(QString name) override {
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(name);
        co_return co_await runJob(job, std::nullopt);
    }
    QCoro::Task<SecureStore::Result> write(QString name, QString value) override {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(name);
        job->setTextData(value);
        co_return co_await runJob(job, kJobTimeoutMs);
    }
    QCoro::Task<SecureStore::Result> remove(QString name) override {
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(name);
        auto r = co_await runJob(job, kJobTimeoutMs);
        // A missing entry is what a removal is after, so it counts as success.
        if (r.status == SecureStore::Result::NotFound) r.status = SecureStore::Result::Ok;
        co_return r;
    }
};

}  // namespace

SecureStore::Backend::~Backend() = default;

SecureStore::SecureStore() : _backend(systemBackend()) {}

std::unique_ptr<SecureStore::Backend> SecureStore::systemBackend() { return std::make_unique<KeychainBackend>(); }

SecureStore* SecureStore::instance() {
    static SecureStore* store = new SecureStore();
    return store;
}

void SecureStore::setBackend(std::unique_ptr<Backend> backend) {
    _backend = std::move(backend);
    // Reads still running belong to the old backend; the new number makes _read discard their
    // answers. Names have to be loaded again afterwards.
    ++_generation;
    _cache.clear();
    _loaded.clear();
    _reading.clear();
    _memoryOnly = false;
}

// Switches every name to memory, not just the one that failed, and logs this once.
void SecureStore::_fallBackToMemory(const QString& why) {
    if (_memoryOnly) return;
    _memoryOnly = true;
    logLine(QStringLiteral("Protected storage is not available (%1); secrets are kept in memory for this run only")
                .arg(why));
}

// Emits loadFinished once for each name, until setBackend clears the set.
void SecureStore::_markLoaded(const QString& name) {
    if (_loaded.contains(name)) return;
    _loaded.insert(name);
    Q_EMIT loadFinished(name);
}

void SecureStore::startLoad(const QString& name) {
    if (_loaded.contains(name) || _reading.contains(name)) return;
    if (_memoryOnly) {
        _markLoaded(name);
        return;
    }
    // Entered before _read starts, because a backend that answers at once removes the name again
    // within that call.
    _reading.insert(name);
    fireAndForget(_read(name), "reading protected storage");
}

QCoro::Task<> SecureStore::_read(QString name) {
    const int generation = _generation;
    const std::shared_ptr<Backend> backend = _backend;  // kept alive while it answers
    const Result r = co_await backend->read(name);
    if (generation != _generation) co_return;  // a new backend: this answer is of the old one
    _reading.remove(name);
    // write and remove mark the name as loaded at once, so a slower read can neither overwrite a
    // new value nor bring back a removed one.
    if (_loaded.contains(name)) co_return;  // written meanwhile: the newer value holds
    if (r.status == Result::Ok) {
        _cache.insert(name, r.value);
        registerSecret(r.value);
    } else if (r.status == Result::Unavailable && !r.timedOut) {
        _fallBackToMemory(r.error);
    }
    _markLoaded(name);
}

QCoro::Task<> SecureStore::load(QString name) {
    startLoad(name);
    co_await whenLoaded(name);
}

// loadFinished is sent for any name, so each wake-up checks again for this one. The check comes
// before the first wait, as the load may already be over.
QCoro::Task<> SecureStore::whenLoaded(QString name) {
    QPointer<SecureStore> self(this);
    while (self && !_loaded.contains(name)) {
        auto next = qCoro(this, &SecureStore::loadFinished);
        co_await std::move(next);
    }
}

QCoro::Task<bool> SecureStore::awaitLoaded(QString name, int timeoutMs) {
    startLoad(name);
    QPointer<SecureStore> self(this);
    QElapsedTimer waited;
    waited.start();
    while (self && !_loaded.contains(name)) {
        // The limit covers the whole wait: with 3000 ms given and another name finishing after
        // 1000, 2000 remain. Running out does not stop the load itself.
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0) break;
        auto next = qCoro(this, &SecureStore::loadFinished, std::chrono::milliseconds(left));
        co_await std::move(next);
    }
    co_return self && _loaded.contains(name);
}

// Readers see the new value before the backend has answered. The result only tells whether it was
// stored beyond this run.
QCoro::Task<bool> SecureStore::write(QString name, QString value) {
    _cache.insert(name, value);
    registerSecret(value);
    _markLoaded(name);
    if (_memoryOnly) co_return false;
    const std::shared_ptr<Backend> backend = _backend;
    const Result r = co_await backend->write(name, value);
    if (r.status == Result::Ok) co_return true;
    if (!r.timedOut) _fallBackToMemory(r.error);
    co_return false;
}

QCoro::Task<bool> SecureStore::remove(QString name) {
    // The value leaves memory first, so it is gone for this run even when the backend fails and
    // false is returned.
    _cache.remove(name);
    _markLoaded(name);
    if (_memoryOnly) co_return false;
    const std::shared_ptr<Backend> backend = _backend;
    const Result r = co_await backend->remove(name);
    if (r.status == Result::Ok || r.status == Result::NotFound) co_return true;
    if (!r.timedOut) _fallBackToMemory(r.error);
    co_return false;
}

}  // namespace platform

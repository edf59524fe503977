#include "platform/secure/secure_store.h"

#include <chrono>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "platform/log/log.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("ferrolux");

// How long a keychain call may take before protected storage counts as not answering.
constexpr int kJobTimeoutMs = 5000;

template <typename JobT>
QCoro::Task<SecureStore::Result> runJob(JobT* rawJob) {
    std::unique_ptr<JobT, void (*)(JobT*)> job(rawJob, [](JobT* j) { j->deleteLater(); });
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // never fall back to a plain file
    bool done = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(), [&done] { done = true; });
    // Listen before starting: a job may finish at once.
    auto finished = qCoro(job.get(), &QKeychain::Job::finished, std::chrono::milliseconds(kJobTimeoutMs));
    job->start();
    co_await std::move(finished);
    SecureStore::Result r;
    if (!done) {
        r.status = SecureStore::Result::Unavailable;
        r.error = QStringLiteral("protected storage did not answer");
        co_return r;
    }
    switch (job->error()) {
        case QKeychain::NoError:
            r.status = SecureStore::Result::Ok;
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
        co_return co_await runJob(job);
    }
    QCoro::Task<SecureStore::Result> write(QString name, QString value) override {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(name);
        job->setTextData(value);
        co_return co_await runJob(job);
    }
    QCoro::Task<SecureStore::Result> remove(QString name) override {
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(name);
        auto r = co_await runJob(job);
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
    _cache.clear();
    _loaded.clear();
    _memoryOnly = false;
}

void SecureStore::_fallBackToMemory(const QString& why) {
    if (_memoryOnly) return;
    _memoryOnly = true;
    logLine(QStringLiteral("Protected storage is not available (%1); secrets are kept in memory for this run only")
                .arg(why));
}

QCoro::Task<> SecureStore::load(QString name) {
    if (_loaded.contains(name) || _memoryOnly) {
        _loaded.insert(name);
        co_return;
    }
    const Result r = co_await _backend->read(name);
    if (_loaded.contains(name)) co_return;  // written meanwhile: the newer value holds
    _loaded.insert(name);
    if (r.status == Result::Ok) {
        _cache.insert(name, r.value);
        registerSecret(r.value);
    } else if (r.status == Result::Unavailable) {
        _fallBackToMemory(r.error);
    }
}

QCoro::Task<bool> SecureStore::write(QString name, QString value) {
    _loaded.insert(name);
    _cache.insert(name, value);
    registerSecret(value);
    if (_memoryOnly) co_return false;
    const Result r = co_await _backend->write(name, value);
    if (r.status == Result::Ok) co_return true;
    _fallBackToMemory(r.error);
    co_return false;
}

QCoro::Task<bool> SecureStore::remove(QString name) {
    _loaded.insert(name);
    _cache.remove(name);
    if (_memoryOnly) co_return false;
    const Result r = co_await _backend->remove(name);
    if (r.status == Result::Ok || r.status == Result::NotFound) co_return true;
    _fallBackToMemory(r.error);
    co_return false;
}

}  // namespace platform

#pragma once
// Secrets (the sign-in token) in the system's protected storage, with a copy in memory so
// that readers stay synchronous. When protected storage fails, values live in memory for
// this run only (a log line says so); they are never written in the clear. A slow or locked
// keyring is waited for only by those who need its answer, and its answer is taken
// whenever it comes.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT SecureStore : public QObject {
    Q_OBJECT
public:
    struct Result {
        enum Status { Ok, NotFound, Unavailable };
        Status status = Unavailable;
        bool timedOut = false;  // Unavailable only because it did not answer in time
        QString value;  // Ok reads only
        QString error;  // never holds the secret
    };
    // Where the secrets are kept; the default talks to the system keychain.
    class FERROLUX_PLATFORM_EXPORT Backend {
    public:
        virtual ~Backend();
        virtual QCoro::Task<Result> read(QString name) = 0;
        virtual QCoro::Task<Result> write(QString name, QString value) = 0;
        virtual QCoro::Task<Result> remove(QString name) = 0;
    };

    static SecureStore* instance();
    // The system keychain (the default backend).
    static std::unique_ptr<Backend> systemBackend();
    // Replaces the backend (tests); also forgets the cache and the memory-only state.
    void setBackend(std::unique_ptr<Backend> backend);

    // Starts reading `name` from protected storage into the cache (once); returns at once.
    void startLoad(const QString& name);
    // Reads `name` into the cache (once) and waits for the answer, however long it takes.
    QCoro::Task<> load(QString name);
    // Waits until `name` is in the cache, without starting a read.
    QCoro::Task<> whenLoaded(QString name);
    // Waits at most `timeoutMs` for `name` to be read; true when it has been. A read still
    // going on then fills the cache when its answer comes.
    QCoro::Task<bool> awaitLoaded(QString name, int timeoutMs);
    bool isLoaded(const QString& name) const { return _loaded.contains(name); }
    // The cached value, "" when none.
    QString value(const QString& name) const { return _cache.value(name); }
    // False once protected storage failed in this run (not merely answered slowly).
    bool persistent() const { return !_memoryOnly; }

    // Both change the cache at once; the result is true when protected storage holds the change.
    QCoro::Task<bool> write(QString name, QString value);
    QCoro::Task<bool> remove(QString name);

Q_SIGNALS:
    // `name` is in the cache now (read, written or removed).
    void loadFinished(const QString& name);

private:
    SecureStore();
    QCoro::Task<> _read(QString name);
    void _markLoaded(const QString& name);
    void _fallBackToMemory(const QString& why);

    std::shared_ptr<Backend> _backend;
    int _generation = 0;  // a new backend drops the answers of the old one
    QHash<QString, QString> _cache;
    QSet<QString> _loaded;
    QSet<QString> _reading;
    bool _memoryOnly = false;
};

}  // namespace platform

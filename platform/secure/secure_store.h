#pragma once
// Secrets (the sign-in token) in the system's protected storage, with a copy in memory so
// that readers stay synchronous. When no protected storage answers, values live in memory
// for this run only (a log line says so); they are never written in the clear.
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

    // Reads `name` from protected storage into the cache (once; later calls return at once).
    QCoro::Task<> load(QString name);
    bool isLoaded(const QString& name) const { return _loaded.contains(name); }
    // The cached value, "" when none.
    QString value(const QString& name) const { return _cache.value(name); }
    // False once protected storage failed to answer in this run.
    bool persistent() const { return !_memoryOnly; }

    // Both change the cache at once; the result is true when protected storage holds the change.
    QCoro::Task<bool> write(QString name, QString value);
    QCoro::Task<bool> remove(QString name);

private:
    SecureStore();
    void _fallBackToMemory(const QString& why);

    std::unique_ptr<Backend> _backend;
    QHash<QString, QString> _cache;
    QSet<QString> _loaded;
    bool _memoryOnly = false;
};

}  // namespace platform

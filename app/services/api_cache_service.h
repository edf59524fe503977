#pragma once
// The on-disk response store of the app server's GET answers and its cache policies.
//
// The store lives in the user's private temporary folder (see temporaryFolder(), mode 0700):
// one file per answer, named "api_cache_<key>.entry", where the key is the MD5 of the
// request's full URL followed by its body text. An answer is kept 7 days from when it was
// stored and is discarded when it is looked up later than that.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QHash>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

struct APP_EXPORT StoredAnswer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QDateTime storedAt;
};

class APP_EXPORT ResponseStore {
public:
    explicit ResponseStore(QString folder);
    // Waits for the answers still being written.
    ~ResponseStore();
    QString folder() const { return _folder; }

    std::optional<StoredAnswer> get(const QString& key, qint64 maxAgeSeconds);
    // A decoded answer, shared read-only by the store and everyone it was handed to: nobody
    // changes it, so a hit costs no copy, and an answer that replaces it later leaves the
    // value a holder still has as it was.
    using SharedValue = std::shared_ptr<const nlohmann::ordered_json>;
    // The stored answer of `key` decoded with `decode` (nullptr on a miss); recent decodings
    // are kept in memory, so a repeated hit neither reads the file nor decodes it again but
    // hands out the same value. An answer `decode` refuses (gives nothing for) is removed.
    using Decoder = std::function<std::optional<nlohmann::ordered_json>(const StoredAnswer&)>;
    SharedValue getDecoded(const QString& key, qint64 maxAgeSeconds, const Decoder& decode);
    // Writes the answer's file now (atomically: a new file renamed over the old one; no sync,
    // a cache may lose its newest entries in a crash). False when it could not be written.
    bool put(const QString& key, const StoredAnswer& answer);
    // Keeps `answer` as the answer of `key` at once (decoded on its first hit) and writes the
    // file on the store's writer thread, in order, so that the caller does not wait for the
    // disk. Reads of the file and clear() wait for the writes before them.
    void putInBackground(const QString& key, const StoredAnswer& answer);
    // Waits until every background write has finished.
    void waitForWrites();
    // Removes every stored answer; throws std::runtime_error naming the first file that stays.
    void clear();
    // The file of `key`.
    QString fileOf(const QString& key) const;
    // True for the store's own files (data files and lock files) among a folder's entries.
    static bool isStoreFile(const QString& fileName);

private:
    struct Decoded {
        StoredAnswer answer;
        SharedValue value;  // nullptr until the first hit decodes it
    };
    static constexpr int kMaxDecoded = 256;
    struct Writer;


    QString _folder;
    QHash<QString, Decoded> _decoded;
    std::unique_ptr<Writer> _writer;
};

struct APP_EXPORT CacheOptions {
    enum class Policy {
        CacheFirst,    // answer from the store when it holds the key, else ask and store
        NetworkFirst,  // always ask and store; the store only answers failures
        NoCache,       // neither read nor write the store (answers that carry credentials)
    };
    Policy policy = Policy::CacheFirst;
    bool answerFromStoreOnError = true;  // every error: no connection, time-out, error status
    qint64 maxAgeSeconds = 7 * 24 * 3600;
    ResponseStore* store = nullptr;

    bool usesStore() const { return policy != Policy::NoCache && store != nullptr; }
};

class APP_EXPORT ApiCacheService {
public:
    static ApiCacheService& instance();

    // Opens the store in the temporary folder and sets the default options. Must complete
    // before the first Api is built.
    static QCoro::Task<> initialize();
    // Empties the store; when that fails deletes its files and initializes again; when that
    // fails too throws std::runtime_error("清除缓存失败: " + error).
    static QCoro::Task<> clearAll();

    // Cache first, the store answering every error; GET only.
    static CacheOptions defaultOptions();
    // Network first, the store answering every error.
    static CacheOptions priorityServerThenCache();
    // The store switched off for one request.
    static CacheOptions noCache();

    // MD5 (lower-case hexadecimal) of the full URL followed by the body text.
    static QString keyFor(const QString& fullUrl, const QString& bodyText);
    // The user's private temporary folder (created with mode 0700 when missing).
    static QString temporaryFolder();

    ResponseStore* store() const { return _store.get(); }

private:
    // Deletes the store's files in the temporary folder (each failure logged, the others
    // still deleted) and closes the store; returns the files that stayed.
    QStringList deleteStoreFiles();

    std::unique_ptr<ResponseStore> _store;
    CacheOptions _defaultOptions;
    static ApiCacheService* _instance;
};

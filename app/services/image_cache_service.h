#pragma once
// Disk caches for network images. `ImageCacheService` holds the application's own cache
// ("img_cache_": files in a private folder inside the temporary folder, stale after 170
// days, at most 100 entries); `ImageCacheManager::defaultManager()` is the shared default cache that the
// other image views use.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT ImageCacheManager : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString key;            // names the index file "<folder>/<key>.json"
        QString folder;         // where the cached files lie
        qint64 stalePeriodMs;   // an entry older than this (since it was stored) is dropped
        int maxNrOfCacheObjects;
    };
    // (received bytes, total bytes or -1 when unknown)
    using Progress = std::function<void(qint64, qint64)>;

    explicit ImageCacheManager(Config config, QObject* parent = nullptr);
    // Writes a pending index update.
    ~ImageCacheManager() override;

    // The shared default cache (in the cache folder, 30 days, 200 entries).
    static ImageCacheManager* defaultManager();

    const Config& config() const { return _config; }
    QString indexPath() const;

    // The cached file of `url` when present and not stale.
    std::optional<QString> cachedFile(const QString& url);
    // The cached file, or the downloaded one (stored in the cache); nothing when the
    // download fails or the reply is not a success.
    QCoro::Task<std::optional<QString>> getSingleFile(QString url, Progress progress = {});
    // Stores bytes for `url` and returns the file path.
    QString putFile(const QString& url, const QByteArray& bytes);
    void removeFile(const QString& url);
    int entryCount() const { return int(_entries.size()); }
    // Drops stale entries and keeps at most maxNrOfCacheObjects (least recently used go).
    void cleanup();

    // Tests move the clock.
    void setClockForTest(std::function<QDateTime()> now) { _now = std::move(now); }

private:
    struct Entry {
        QString file;     // name inside the folder
        qint64 stored;    // ms since epoch, when downloaded
        qint64 touched;   // ms since epoch, last use
    };
    void _load();
    void _save() const;
    // A read only moves an entry's last use: the index is written once, a moment later.
    void _saveSoon();
    bool _savePending = false;
    bool _isStale(const Entry& e) const;
    qint64 _nowMs() const;

    Config _config;
    QHash<QString, Entry> _entries;
    std::function<QDateTime()> _now;
};

class APP_EXPORT ImageCacheService {
public:
    static constexpr const char* kCacheKey = "img_cache_";
    static constexpr qint64 kStalePeriodMs = 14688000LL * 1000;  // 170 days
    static constexpr int kMaxEntries = 100;

    static ImageCacheService& instance();

    // The cache's folder: a private folder of this user inside the temporary folder.
    static QString cacheFolder();
    // Builds the cache. Awaited before the first screen.
    QCoro::Task<> initialize();
    // The cache; null before initialize() has finished.
    ImageCacheManager* cacheManager() const { return _cacheManager; }

private:
    ImageCacheService() = default;
    ImageCacheManager* _cacheManager = nullptr;
};

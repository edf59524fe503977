/*
 * Keeps downloaded images on disk, tracked by an in-memory table that maps each address to a file
 * name, a store time and a last-use time, and that is mirrored in a JSON index. A request looks in
 * the table first; on a miss the image is fetched over HTTP, written under a name derived from its
 * address and entered in the table. Hits only schedule an index write, while removals write it at
 * once. Age since storing decides when an entry is stale; last use decides which one leaves when
 * there are too many. Two caches with their own folders and limits are built on the same class.
 */
#include "services/image_cache_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <QStandardPaths>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>
#include <cmath>
#include <unistd.h>

#include "network/base/http_client.h"
#include "platform/files/temporary_folder.h"
#include "platform/log/log.h"

namespace {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder also needs the execute bit, without which its owner could not open the files in it.
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;

// One network manager serves every cache. The first call has to come after the application object
// exists, because that object becomes its parent and deletes it.
QNetworkAccessManager* network() {
    static QNetworkAccessManager* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

// A time stamp of the index: whole milliseconds since the epoch that a double holds exactly
// (0 .. 2^53); anything else (a fraction, a negative or an out-of-range number) is no time.
std::optional<qint64> timestampOf(const QJsonValue& value) {
    // A missing key ends here too: it reads as undefined, which is not a number.
    if (!value.isDouble()) return std::nullopt;
    const double ms = value.toDouble();
    constexpr double kLargest = 9007199254740992.0;  // 2^53
    // For example 1700000000000 passes, -1 fails the range test and 1.5 fails the comparison with
    // its floor.
    if (!(ms >= 0 && ms <= kLargest) || ms != std::floor(ms)) return std::nullopt;
    return qint64(ms);
}

QString fileNameFor(const QString& url) {
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex();
    QString suffix = QFileInfo(QUrl(url).path()).suffix().toLower();
    static const QStringList known = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"};
    // Only suffixes from the list reach the file name; a long, odd or absent one becomes "img".
    if (!known.contains(suffix)) suffix = QStringLiteral("img");
    return QStringLiteral("img_cache_%1.%2").arg(QString::fromLatin1(hash), suffix);
}

}  // namespace

// The order matters: the folder must exist before its permissions are set, and the table must be
// loaded before cleanup() can judge its entries.
ImageCacheManager::ImageCacheManager(Config config, QObject* parent) : QObject(parent), _config(std::move(config)) {
    // What the user looked at is nobody else's business: the folder and its files are private.
    QDir().mkpath(_config.folder);
    // Also narrows a folder that was already there with wider permissions.
    QFile::setPermissions(_config.folder, kPrivateFolder);
    _load();
    cleanup();
}

ImageCacheManager* ImageCacheManager::defaultManager() {
    static ImageCacheManager* manager = [] {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/libCachedImageData");
        // 30 days are 2,592,000,000 ms, more than a 32-bit int holds, hence the LL on the first
        // factor.
        return new ImageCacheManager({QStringLiteral("libCachedImageData"), folder, 30LL * 86400 * 1000, 200},
                                     QCoreApplication::instance());
    }();
    return manager;
}

QString ImageCacheManager::indexPath() const { return _config.folder + QLatin1Char('/') + _config.key + QStringLiteral(".json"); }

// The constructor's own cleanup() runs on the system clock, as a test clock can only be set
// afterwards.
qint64 ImageCacheManager::_nowMs() const {
    return _now ? _now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

// Counts from the download, not from the last use, so frequent reading does not prolong an entry.
// An age exactly equal to the period is still fresh.
bool ImageCacheManager::_isStale(const Entry& e) const { return _nowMs() - e.stored > _config.stalePeriodMs; }

void ImageCacheManager::_load() {
    QFile f(indexPath());
    if (!f.open(QIODevice::ReadOnly)) return;
    // Malformed text gives a null document and thus an empty object: the cache then starts empty
    // instead of failing.
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    bool dropped = false;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        // A missing or non-string name becomes empty and is skipped below, as are "../x" and
        // "a/b".
        const QString file = o.value(QStringLiteral("file")).toString();
        // Only plain names inside the folder: the index never points elsewhere.
        if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.startsWith(QLatin1Char('.'))) continue;
        const auto stored = timestampOf(o.value(QStringLiteral("stored")));
        const auto touched = timestampOf(o.value(QStringLiteral("touched")));
        if (!stored || !touched) {
            // A damaged entry: its age is unknown, so its file is not served again.
            QFile::remove(_config.folder + QLatin1Char('/') + file);
            dropped = true;
            continue;
        }
        _entries.insert(it.key(), Entry{file, *stored, *touched});
    }
    // Written back at once, so that the index no longer lists the files just removed.
    if (dropped) _save();
}

// Writes the whole table each time. The times go out as doubles, which are exact up to 2^53, the
// same limit that loading accepts.
void ImageCacheManager::_save() const {
    QJsonObject root;
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        root.insert(it.key(), QJsonObject{{QStringLiteral("file"), it->file},
                                          {QStringLiteral("stored"), double(it->stored)},
                                          {QStringLiteral("touched"), double(it->touched)}});
    }
    // QSaveFile writes beside the target and replaces it only in commit(), so an interrupted write
    // leaves the previous index whole.
    QSaveFile f(indexPath());
    if (!f.open(QIODevice::WriteOnly)) return;
    // Set before the content is written, so the addresses are not readable by other users in
    // between.
    f.setPermissions(kPrivateFile);
    f.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    f.commit();
}

// The delayed write is bound to this object and would be lost with it, so it is done here.
ImageCacheManager::~ImageCacheManager() {
    if (_savePending) _save();
}

// Gathers index writes: the first call starts a 500 ms timer and later calls within that time join
// it, so thirty hits in a row cost one write.
void ImageCacheManager::_saveSoon() {
    if (_savePending) return;
    _savePending = true;
    QTimer::singleShot(500, this, [this] {
        _savePending = false;
        _save();
    });
}

// Works in two passes: stale entries and those whose file has vanished go first, then the least
// recently used until the count fits. The second pass therefore never evicts a usable entry to
// make room for a dead one.
void ImageCacheManager::cleanup() {
    bool changed = false;
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (_isStale(*it) || !QFile::exists(_config.folder + QLatin1Char('/') + it->file)) {
            QFile::remove(_config.folder + QLatin1Char('/') + it->file);
            // erase() returns the following entry, so this branch must not advance the iterator
            // itself.
            it = _entries.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // Each round searches the whole table for one victim. That is cheap in normal use, where
    // putFile() calls this as soon as the limit is passed, for example at 101 entries with a limit
    // of 100.
    while (_entries.size() > _config.maxNrOfCacheObjects) {
        auto oldest = _entries.begin();
        for (auto it = _entries.begin(); it != _entries.end(); ++it)
            if (it->touched < oldest->touched) oldest = it;
        QFile::remove(_config.folder + QLatin1Char('/') + oldest->file);
        _entries.erase(oldest);
        changed = true;
    }
    if (changed) _save();
}

// A hit also counts as a use and moves the entry back in the eviction order. A stale entry, or one
// whose file is gone, is removed on the spot and reported as a miss.
std::optional<QString> ImageCacheManager::cachedFile(const QString& url) {
    auto it = _entries.find(url);
    if (it == _entries.end()) return std::nullopt;
    const QString path = _config.folder + QLatin1Char('/') + it->file;
    if (_isStale(*it) || !QFile::exists(path)) {
        // This erases the entry, so `it` must not be used afterwards.
        removeFile(url);
        return std::nullopt;
    }
    it->touched = _nowMs();
    _saveSoon();
    return path;
}

// Returns an empty string on any failure, in which case the table and an older file for the
// address stay as they were.
QString ImageCacheManager::putFile(const QString& url, const QByteArray& bytes) {
    const QString name = fileNameFor(url);
    const QString path = _config.folder + QLatin1Char('/') + name;
    // A whole new file under a new name, then renamed over the old one: readers never see a
    // partial picture. No sync to the disk: a lost cache file is only fetched again.
    QTemporaryFile f(path + QStringLiteral(".XXXXXX"));
    // Until the rename has succeeded, every early return deletes the temporary file.
    f.setAutoRemove(true);
    // A short write, as on a full disk, counts as failure. The flush moves buffered bytes into the
    // file before it gets its final name.
    if (!f.open() || !f.setPermissions(kPrivateFile) || f.write(bytes) != bytes.size() || !f.flush()) return QString();
    // The system call replaces an existing target in one step, whereas QFile::rename() refuses
    // when the target exists.
    if (::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) != 0) return QString();
    f.setAutoRemove(false);
    const qint64 now = _nowMs();
    // Replaces an earlier entry of the same address and restarts its age.
    _entries.insert(url, Entry{name, now, now});
    if (_entries.size() > _config.maxNrOfCacheObjects) {
        // Over the limit at least one entry goes, so cleanup() writes the index itself and no
        // delayed write is needed.
        cleanup();
    } else {
        _saveSoon();
    }
    return path;
}

void ImageCacheManager::removeFile(const QString& url) {
    auto it = _entries.find(url);
    if (it == _entries.end()) return;
    QFile::remove(_config.folder + QLatin1Char('/') + it->file);
    _entries.erase(it);
    _save();
}

// The arguments are taken by value because the coroutine outlives the caller's expression. Two
// simultaneous calls for an uncached address both download it, and the later one replaces the
// file.
QCoro::Task<std::optional<QString>> ImageCacheManager::getSingleFile(QString url, Progress progress) {
    if (auto cached = cachedFile(url)) co_return cached;
    const QUrl target(url);
    if (!target.isValid() || (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http")))
        co_return std::nullopt;

    // The manager may be destroyed during the download; this pointer then turns null and is tested
    // before the cache is touched.
    QPointer<ImageCacheManager> self(this);
    QNetworkRequest request(target);
    request.setSslConfiguration(HttpClient::sslConfiguration());
    // Follows a redirect from http to https but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(120000);
    QNetworkReply* reply = network()->get(request);
    if (progress) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [progress](qint64 received, qint64 total) { progress(received, total); });
    }
    co_await qCoro(reply).waitForFinished();
    // The deletion waits for the event loop, so the reply can still be read below as long as no
    // further wait is added before readAll().
    reply->deleteLater();
    // Without an HTTP status the attribute converts to 0 and is refused like any status outside
    // 200 to 299.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        platform::logLine(QStringLiteral("image load failed: %1 (%2)").arg(url, reply->errorString()));
        co_return std::nullopt;
    }
    const QByteArray bytes = reply->readAll();
    if (!self) co_return std::nullopt;
    const QString path = self->putFile(url, bytes);
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

ImageCacheService& ImageCacheService::instance() {
    static ImageCacheService service;
    return service;
}

QString ImageCacheService::cacheFolder() {
    // A folder of this user's own inside the temporary folder: the temporary folder may be
    // shared with other users, so fixed file names are never used directly in it.
    const QString temp = platform::temporaryFolder();
    // The user id in the name gives each user a separate folder.
    const QString folder = temp + QStringLiteral("/ferrolux-img-cache-") + QString::number(::getuid());
    const QFileInfo info(folder);
    if (!info.exists()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Looked up afresh, since the first QFileInfo may still hold what it saw before the folder was
    // made.
    const QFileInfo made(folder);
    // isDir() is also true for a link to a folder, so links are excluded separately.
    if (made.isDir() && !made.isSymLink() && made.ownerId() == ::getuid()) return folder;
    // Someone else holds that name: keep the cache in the user's own cache folder instead.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/img_cache");
}

// A second call keeps the existing cache. There is no suspension point, so the manager is set by
// the time the call returns.
QCoro::Task<> ImageCacheService::initialize() {
    if (_cacheManager) co_return;
    _cacheManager = new ImageCacheManager({QString::fromLatin1(kCacheKey), cacheFolder(), kStalePeriodMs, kMaxEntries},
                                          QCoreApplication::instance());
    co_return;
}

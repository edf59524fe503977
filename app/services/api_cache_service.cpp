/*
 * Stores server answers as files and keeps recent ones in memory, decoded on demand. ResponseStore
 * does the reading and writing: getDecoded() tries memory before the file, and putInBackground()
 * updates memory at once and leaves the file to a single writer thread. The mutex guards only the
 * pending counts; the decoded map has no lock and the writer never touches it, so the methods
 * using it must not run concurrently. ApiCacheService owns the store and hands out options
 * pointing to it, so initialize() must run before those options can use a store.
 */
#include "services/api_cache_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QStandardPaths>
#include <nlohmann/json.hpp>
#include <cstdio>
#include <stdexcept>

#include "network/base/json_nesting.h"
#include "platform/log/log.h"

namespace {
const QString kPrefix = QStringLiteral("api_cache_");
const QString kSuffix = QStringLiteral(".entry");
// The magic is 13 bytes including its newline, so the header starts at index 13. A file is this
// line, one line of JSON, then the raw body.
const QByteArray kMagic = QByteArrayLiteral("FLXAPICACHE1\n");

// Writes one entry file: a new private file beside it, renamed over it (rename(2) replaces
// in one step, so a reader sees the old file or the new one, never a part).
bool writeEntry(const QString& path, const StoredAnswer& answer) {
    // dump() without indentation escapes newlines inside strings, so the header stays on one line
    // and the first newline after the magic ends it, whatever the body contains.
    const nlohmann::json header = {{"storedAt", answer.storedAt.toMSecsSinceEpoch()},
                                   {"status", answer.status},
                                   {"contentType", answer.contentType.toStdString()}};
    // The temporary file sits in the same folder because rename() cannot cross file systems. Its
    // name, such as api_cache_ab.entry.Xy12Zw, contains ".entry.", so isStoreFile() also finds one
    // left behind by a crash.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray head = kMagic + QByteArray::fromStdString(header.dump()) + '\n';
    // flush() hands the buffered bytes to the system before the rename, so a full disk is noticed
    // here and the old entry stays in place.
    if (file.write(head) != head.size() || file.write(answer.body) != answer.body.size() || !file.flush()) return false;
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) return false;
    // Until this point every early return deletes the temporary file through auto-removal. After
    // the rename its old name is gone and there is nothing left to remove.
    file.setAutoRemove(false);
    return true;
}

}  // namespace

ApiCacheService* ApiCacheService::_instance = nullptr;

// One thread that writes entries in the order they were handed over.
struct ResponseStore::Writer {
    QThreadPool pool;
    // Guards pending, which the calling thread raises and the writer thread lowers.
    QMutex mutex;
    QHash<QString, int> pending;  // writes not yet done, per key

    Writer() { pool.setMaxThreadCount(1); }
    bool isPending(const QString& key) {
        QMutexLocker lock(&mutex);
        return pending.value(key) > 0;
    }
};

// ---------------------------------------------------------------------------------------
ResponseStore::ResponseStore(QString folder) : _folder(std::move(folder)), _writer(std::make_unique<Writer>()) {
    QDir().mkpath(_folder);
    QFile::setPermissions(_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Queued jobs hold a plain pointer to the Writer, so they must finish before the member is
// destroyed.
ResponseStore::~ResponseStore() { waitForWrites(); }

void ResponseStore::waitForWrites() { _writer->pool.waitForDone(); }

QString ResponseStore::fileOf(const QString& key) const { return _folder + QLatin1Char('/') + kPrefix + key + kSuffix; }

bool ResponseStore::isStoreFile(const QString& fileName) {
    return fileName.startsWith(kPrefix) && (fileName.endsWith(kSuffix) || fileName.endsWith(QStringLiteral(".lock")) ||
                                            fileName.contains(QStringLiteral(".entry.")));
}

std::optional<StoredAnswer> ResponseStore::get(const QString& key, qint64 maxAgeSeconds) {
    // With a write outstanding, the file is missing or older than the latest answer. The wait
    // covers the whole queue, not just this key.
    if (_writer->isPending(key)) waitForWrites();
    QFile file(fileOf(key));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray all = file.readAll();
    file.close();
    const qsizetype headerEnd = all.indexOf('\n', kMagic.size());
    if (!all.startsWith(kMagic) || headerEnd < 0) {
        QFile::remove(fileOf(key));
        return std::nullopt;
    }
    const std::string headerText = all.mid(kMagic.size(), headerEnd - kMagic.size()).toStdString();
    // The header is flat, so deeper nesting is refused before parsing. With exceptions off,
    // malformed text gives a discarded value, which fails the is_object() test below like the null
    // used for refused text.
    const auto header = jsonNestingWithin(headerText, 2) ? nlohmann::json::parse(headerText, nullptr, false) : nlohmann::json();
    // A header that is not the one put() writes (a field missing or of another type) is a
    // damaged entry: a miss, and the file goes.
    const auto field = [&](const char* name) { return header.is_object() ? header.find(name) : header.end(); };
    const auto storedAt = field("storedAt");
    const auto status = field("status");
    const auto contentType = field("contentType");
    // Only storedAt is required. An absent status stays 200 and an absent contentType stays empty,
    // but either one with a wrong type rejects the entry.
    if (!header.is_object() || storedAt == header.end() || !storedAt->is_number_integer() ||
        (status != header.end() && !status->is_number_integer()) ||
        (contentType != header.end() && !contentType->is_string())) {
        QFile::remove(fileOf(key));
        return std::nullopt;
    }
    StoredAnswer a;
    a.storedAt = QDateTime::fromMSecsSinceEpoch(storedAt->get<qint64>(), Qt::UTC);
    // An age equal to the limit is still a hit: with 604800 seconds, an answer aged 604800 is
    // returned and one aged 604801 is deleted.
    if (a.storedAt.secsTo(QDateTime::currentDateTimeUtc()) > maxAgeSeconds) {
        QFile::remove(fileOf(key));
        return std::nullopt;
    }
    if (status != header.end()) a.status = status->get<int>();
    if (contentType != header.end()) a.contentType = QByteArray::fromStdString(contentType->get<std::string>());
    a.body = all.mid(headerEnd + 1);
    return a;
}

ResponseStore::SharedValue ResponseStore::getDecoded(const QString& key, qint64 maxAgeSeconds, const Decoder& decode) {
    const auto shared = [&](const StoredAnswer& answer) -> SharedValue {
        std::optional<nlohmann::ordered_json> value = decode(answer);
        if (!value) return nullptr;
        return std::make_shared<const nlohmann::ordered_json>(std::move(*value));
    };
    auto it = _decoded.find(key);
    if (it != _decoded.end()) {
        // The file may have been deleted meanwhile (the store emptied from outside).
        if (it->answer.storedAt.secsTo(QDateTime::currentDateTimeUtc()) <= maxAgeSeconds &&
            (_writer->isPending(key) || QFile::exists(fileOf(key)))) {
            // putInBackground() leaves the value null, so the decoding cost falls on the first hit
            // and is skipped if the answer is never read.
            if (!it->value) it->value = shared(it->answer);
            if (it->value) return it->value;
            _decoded.erase(it);
            // A write still queued for this key would bring the refused answer back after the
            // removal, so the queue is drained first.
            waitForWrites();
            QFile::remove(fileOf(key));
            return nullptr;
        }
        // The entry is too old or its file is gone. get() below then reads the file afresh,
        // deleting it if it has expired too.
        _decoded.erase(it);
    }
    auto answer = get(key, maxAgeSeconds);
    if (!answer) return nullptr;
    SharedValue value = shared(*answer);
    if (!value) {
        QFile::remove(fileOf(key));
        return nullptr;
    }
    // A full map is emptied rather than trimmed: with 256 entries held, the next insertion leaves
    // just one. Dropped answers can still be read from their files, and values already handed out
    // live on through their shared pointers.
    if (_decoded.size() >= kMaxDecoded) _decoded.clear();
    _decoded.insert(key, {std::move(*answer), value});
    return value;
}

bool ResponseStore::put(const QString& key, const StoredAnswer& answer) {
    // Without this, getDecoded() would go on serving the previous answer from memory.
    _decoded.remove(key);
    waitForWrites();  // an older background write must not land after this one
    QDir().mkpath(_folder);
    return writeEntry(fileOf(key), answer);
}

void ResponseStore::putInBackground(const QString& key, const StoredAnswer& answer) {
    // The answer this one replaces may hold a large decoded value: it is freed on the writer
    // thread, not here (unless a caller still holds it; then it goes when the caller lets go).
    auto replaced = std::make_shared<std::optional<Decoded>>();
    if (auto it = _decoded.find(key); it != _decoded.end()) {
        *replaced = std::move(*it);
        _decoded.erase(it);
    }
    if (_decoded.size() >= kMaxDecoded) _decoded.clear();
    _decoded.insert(key, {answer, nullptr});
    {
        QMutexLocker lock(&_writer->mutex);
        // Raised before the job is queued, so a read straight afterwards knows to wait. It is a
        // count because one key can be queued twice: it goes 1, 2, then 1, 0, and the file is
        // current only at 0.
        ++_writer->pending[key];
    }
    // The job captures the Writer and copies of the values it needs, not the store itself, so it
    // cannot reach _decoded from the other thread.
    Writer* writer = _writer.get();
    const QString folder = _folder;
    const QString path = fileOf(key);
    writer->pool.start([writer, folder, path, key, answer, replaced] {
        replaced->reset();
        QDir().mkpath(folder);
        // The caller has long returned, so a failed write can only be logged.
        if (!writeEntry(path, answer)) platform::logLine(QStringLiteral("Cannot store the answer in ") + path);
        QMutexLocker lock(&writer->mutex);
        // Dropping finished keys keeps the table from growing with every key ever written.
        if (--writer->pending[key] <= 0) writer->pending.remove(key);
    });
}

void ResponseStore::clear() {
    // A job still queued would otherwise recreate its file after the folder has been emptied.
    waitForWrites();
    _decoded.clear();
    QDir dir(_folder);
    if (!dir.exists()) return;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Files that do not carry the store's naming are left alone, since the folder is a general
        // temporary one.
        if (!isStoreFile(info.fileName())) continue;
        QFile f(info.absoluteFilePath());
        if (!f.remove()) throw std::runtime_error((info.absoluteFilePath() + QStringLiteral(": ") + f.errorString()).toStdString());
    }
}

// ---------------------------------------------------------------------------------------
ApiCacheService& ApiCacheService::instance() {
    if (!_instance) _instance = new ApiCacheService();
    return *_instance;
}

QString ApiCacheService::temporaryFolder() {
    // Private to the user (never the shared /tmp): <user cache folder>/ferrolux/tmp, mode 0700.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString folder = base + QStringLiteral("/ferrolux/tmp");
    QDir().mkpath(folder);
    // Applied on every call, so a folder that already existed with wider permissions is narrowed
    // as well.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QCoro::Task<> ApiCacheService::initialize() {
    // Answers still with the writer thread when the application object goes away are written
    // first: afterwards the objects that writing uses are being destroyed.
    static const bool waitsAtExit = [] {
        // The static initializer registers the routine once, although clearAll() may call
        // initialize() again. The routine looks the store up at exit, so it waits on whichever
        // store is open then.
        qAddPostRoutine([] {
            if (_instance && _instance->_store) _instance->_store->waitForWrites();
        });
        return true;
    }();
    Q_UNUSED(waitsAtExit);
    ApiCacheService& self = instance();
    self._store = std::make_unique<ResponseStore>(temporaryFolder());
    self._defaultOptions = CacheOptions{};
    // The options hold a plain pointer, which has to be set anew whenever the store is replaced.
    // Options copied earlier keep the pointer they had.
    self._defaultOptions.store = self._store.get();
    co_return;
}

CacheOptions ApiCacheService::defaultOptions() { return instance()._defaultOptions; }

CacheOptions ApiCacheService::priorityServerThenCache() {
    CacheOptions o = instance()._defaultOptions;
    o.policy = CacheOptions::Policy::NetworkFirst;
    return o;
}

CacheOptions ApiCacheService::noCache() {
    CacheOptions o = instance()._defaultOptions;
    // The store pointer stays in the copy; usesStore() returns false because of the policy alone.
    o.policy = CacheOptions::Policy::NoCache;
    return o;
}

QString ApiCacheService::keyFor(const QString& fullUrl, const QString& bodyText) {
    // The digest is 32 hexadecimal characters, so it can go straight into a file name whatever the
    // URL contains.
    return QString::fromLatin1(QCryptographicHash::hash((fullUrl + bodyText).toUtf8(), QCryptographicHash::Md5).toHex());
}

QStringList ApiCacheService::deleteStoreFiles() {
    QStringList left;
    // Files may remain from an earlier run even when no store is open, so the default folder is
    // searched in that case.
    const QString folder = _store ? _store->folder() : temporaryFolder();
    QDir dir(folder);
    if (dir.exists()) {
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!ResponseStore::isStoreFile(info.fileName())) continue;
            QFile f(info.absoluteFilePath());
            if (!f.remove()) {
                platform::logLine(QStringLiteral("删除缓存文件失败: ") + info.absoluteFilePath() + QStringLiteral(", 错误: ") + f.errorString());
                // Unlike ResponseStore::clear(), which stops at the first failure, this goes on,
                // so one locked file does not keep the others.
                left << info.absoluteFilePath();
            }
        }
    }
    _store.reset();
    // Options copied from here on report usesStore() as false until initialize() opens a store
    // again.
    _defaultOptions.store = nullptr;
    return left;
}

QCoro::Task<> ApiCacheService::clearAll() {
    ApiCacheService& self = instance();
    try {
        // Thrown so that a store that is not open takes the same fallback as one that could not be
        // emptied.
        if (!self._store) throw std::runtime_error("the response store is not open");
        self._store->clear();
        co_return;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Emptying the response store failed: ") + QString::fromUtf8(e.what()));
    }
    // C++ does not allow co_await inside a catch handler, so errors are carried out in this string
    // and the second attempt runs after the handlers.
    std::string failure;
    QStringList left;
    try {
        left = self.deleteStoreFiles();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) {
        try {
            // Runs even when some files stayed, so that the application has an open store again
            // before the failure is reported.
            co_await initialize();
            // Answers that could not be deleted would still be served: that is no success.
            if (left.isEmpty()) co_return;
            failure = (QStringLiteral("cannot delete ") + left.join(QStringLiteral(", "))).toStdString();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    platform::logLine(QStringLiteral("清除缓存失败: ") + QString::fromStdString(failure));
    throw std::runtime_error("清除缓存失败: " + failure);
}

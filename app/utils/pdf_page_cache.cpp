/*
 * Stores text values by key in a small SQLite database that is opened on first use. get and set
 * both go through _open, which sets up the connection and the table once and then only checks a
 * flag. Database failures are reported as a miss or as false, so a caller can carry on without the
 * cache.
 */
#include "utils/pdf_page_cache.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include "platform/log/log.h"

PdfPageCache& PdfPageCache::instance() {
    static PdfPageCache cache;
    return cache;
}

PdfPageCache::PdfPageCache() : _connection(QStringLiteral("ferrolux_pdf_pages")) {}

QString PdfPageCache::path() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pdf_pages.sqlite");
}

// Compares the trimmed text, so " Error " is refused too, while a longer answer that merely
// contains the word is accepted.
bool PdfPageCache::isUsableAnswer(const QString& value) {
    const QString trimmed = value.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("Error") && trimmed != QStringLiteral("请稍后再试。。。");
}

// _ready is set only after the table exists, so a failed attempt is repeated on the next call. Qt
// ties a connection to the thread that opened it, so get and set belong on that same thread.
bool PdfPageCache::_open() {
    if (_ready) return true;
    // SQLite creates the file but not its folder.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // A retry reuses the registered connection; adding the same name again would replace it, with
    // a warning from Qt.
    QSqlDatabase db = QSqlDatabase::contains(_connection) ? QSqlDatabase::database(_connection)
                                                           : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    db.setDatabaseName(path());
    if (!db.open()) {
        platform::logLine(QStringLiteral("Page cache not opened: ") + db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // A cache: losing the last writes on a power cut is acceptable, waiting for the disk is not.
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY, value TEXT NOT NULL)"))) {
        platform::logLine(QStringLiteral("Page cache not usable: ") + q.lastError().text());
        return false;
    }
    _ready = true;
    return true;
}

std::optional<QString> PdfPageCache::get(const QString& key) {
    // A miss, a failed query and an unopened database all look alike to the caller.
    if (!_open()) return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(_connection));
    q.prepare(QStringLiteral("SELECT value FROM entries WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next()) return std::nullopt;
    return q.value(0).toString();
}

bool PdfPageCache::set(const QString& key, const QString& value) {
    if (!isUsableAnswer(value) || !_open()) return false;
    QSqlQuery q(QSqlDatabase::database(_connection));
    // The upsert keeps one row per key, with the newest value.
    q.prepare(QStringLiteral("INSERT INTO entries (key, value) VALUES (?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    q.addBindValue(key);
    q.addBindValue(value);
    if (!q.exec()) {
        platform::logLine(QStringLiteral("Page cache write failed: ") + q.lastError().text());
        return false;
    }
    return true;
}

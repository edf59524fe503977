/*
 * Keeps downloaded and supplied media as files in per-area cache folders. fetchAudio derives a
 * file name from the address, returns the cached file when it has content, and otherwise tries the
 * servers in turn. A reply that passes the mp3 check goes through store, which cleans the name and
 * writes the file in one atomic step. Failures are reported as an empty result.
 */
#include "utils/media_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include "config/app_config.h"
#include "network/base/http_client.h"
#include "platform/log/log.h"

QString MediaCache::folder(const QString& area) {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/media/") +
                         sanitizeFileName(area);
    if (!QDir().mkpath(path)) return {};
    return path;
}

QString MediaCache::sanitizeFileName(const QString& name) {
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(name.size());
    // Works on one character at a time, so the length is kept until the trimming below: "a/b:c"
    // becomes "a_b_c".
    for (QChar c : name) out += (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c)) ? QLatin1Char('_') : c;
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
    constexpr int kMax = 120;
    if (out.size() > kMax) {
        // An extension counts only when it has at most 10 characters with its dot and does not
        // begin the name. A 130-character name ending in ".mp3" keeps its first 116 characters
        // plus the extension, 120 in all.
        const int dot = out.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot > 0 && out.size() - dot <= 10 ? out.mid(dot) : QString();
        out = out.left(kMax - ext.size()) + ext;
    }
    return out.isEmpty() ? QStringLiteral("file") : out;
}

std::optional<QString> MediaCache::store(const QString& area, const QString& fileName, const QByteArray& bytes) {
    const QString dir = folder(area);
    if (dir.isEmpty()) return std::nullopt;
    const QString path = dir + QLatin1Char('/') + sanitizeFileName(fileName);
    // QSaveFile replaces the target only in commit(). When an earlier step fails, the object is
    // destroyed uncommitted and an existing file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        platform::logLine(QStringLiteral("缓存文件写入失败: ") + path);
        return std::nullopt;
    }
    return path;
}

bool MediaCache::looksLikeMp3(const QByteArray& bytes) {
    if (bytes.startsWith("ID3")) return true;
    // An MPEG frame begins with eleven set bits: the whole first byte and the top three bits of
    // the second.
    return bytes.size() >= 2 && static_cast<uchar>(bytes[0]) == 0xFF && (static_cast<uchar>(bytes[1]) & 0xE0) == 0xE0;
}

QCoro::Task<std::optional<QString>> MediaCache::fetchAudio(QString address) {
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty()) co_return std::nullopt;
    // The hash gives a fixed-length name for any address. It covers the address as given, so a
    // copy fetched from another server is still found under the first one.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex()) + QStringLiteral(".mp3");
    const QString dir = folder(QStringLiteral("audio"));
    if (dir.isEmpty()) co_return std::nullopt;
    const QString cached = dir + QLatin1Char('/') + name;
    // A missing file has size 0, so this one test covers both a missing and an empty file.
    if (QFileInfo(cached).size() > 0) co_return cached;

    // The address as given, then the same path on every other working server.
    QList<QUrl> attempts{url};
    for (const QString& server : AppConfig::avaliableServers()) {
        const QUrl base(server);
        // Skips entries without a host and the server already first in the list, which would only
        // repeat the same request.
        if (base.host().isEmpty() || (base.host() == url.host() && base.port() == url.port())) continue;
        QUrl other = url;
        other.setScheme(base.scheme());
        other.setHost(base.host());
        other.setPort(base.port());
        attempts.append(other);
    }
    for (const QUrl& attempt : attempts) {
        HttpRequest request;
        request.url = attempt;
        request.receiveTimeoutMs = 30000;
        const HttpResponse response = co_await HttpClient::send(request);
        if (response.status == 404) {
            platform::logLine(QStringLiteral("音频不存在: ") + attempt.path());
            co_return std::nullopt;  // the file is missing, not the server
        }
        // Other failures are put down to this server, so the next one is tried.
        if (!response.ok()) {
            platform::logLine(QStringLiteral("音频下载失败: ") + attempt.host() + QLatin1Char(' ') + response.error);
            continue;
        }
        if (!looksLikeMp3(response.body)) {
            platform::logLine(QStringLiteral("音频文件不对！"));
            co_return std::nullopt;
        }
        co_return store(QStringLiteral("audio"), name, response.body);
    }
    co_return std::nullopt;
}

#include "utils/download_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>

#include "config/app_config.h"
#include "network/base/http_client.h"
#include "platform/log/log.h"
#include "utils/documents_folder.h"

namespace {

// An MP3 file begins with its tag ("ID3") or with the sync bits of its first frame.
bool looksLikeMp3(const QByteArray& bytes) {
    if (bytes.startsWith("ID3")) return true;
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && (static_cast<unsigned char>(bytes[1]) & 0xE0) == 0xE0;
}

// Writes `bytes` to a new temporary file beside `path` and renames it over `path` only when
// all of it was written: later reads never meet a half-written file. No sync: a lost file is
// downloaded again.
bool saveWhole(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QTemporaryFile file(path + QStringLiteral(".part-XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) return false;
    file.close();
    // rename(2) replaces an older file in one step.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) return false;
    file.setAutoRemove(false);
    return true;
}

}  // namespace

QString DownloadUtil::audioFolderPath() {
    return DocumentsFolder::subfolderPath(QStringLiteral("audio"));
}

QCoro::Task<std::optional<QString>> DownloadUtil::checkIfExist(QString fileName) {
    const QString path = audioFolderPath() + QLatin1Char('/') + fileName;
    platform::logLine(QStringLiteral("checkIfExist: ") + path);
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) || !QFile::exists(path))
        co_return std::nullopt;
    platform::logLine(QStringLiteral("文件已存在: ") + path);
    co_return path;
}

QCoro::Task<std::optional<QString>> DownloadUtil::downloadAudio(QString address, QString fileName) {
    // A name from outside never leaves the audio folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        fileName.startsWith(QLatin1Char('.'))) {
        platform::logLine(QStringLiteral("音频文件名无效: ") + fileName);
        co_return std::nullopt;
    }
    while (true) {
        const QStringList servers = AppConfig::apiServerList();
        if (retryCount >= servers.size()) co_return std::nullopt;

        // The next attempt's address: this one on the server at position retryCount.
        const QString authority = QUrl(address).authority();
        const QString serverAuthority = QUrl(servers.at(retryCount)).authority();
        QString next = address;
        if (!authority.isEmpty() && !serverAuthority.isEmpty()) next.replace(authority, serverAuthority);

        platform::logLine(QStringLiteral("audio url:") + address);
        HttpRequest request;
        request.url = QUrl(address);
        request.connectTimeoutMs = 15000;
        request.receiveTimeoutMs = 30000;
        const HttpResponse response = co_await HttpClient::send(request);

        // A reply cut off on the way has status 200 and an error: it is no audio file either.
        if (response.status != 200 || !response.error.isEmpty()) {
            if (response.status == 0 || !response.error.isEmpty()) {
                // No reply at all (connection failure, time-out).
                ++retryCount;
                platform::logLine(QStringLiteral("404，重试音频下载第%1次").arg(retryCount));
            } else {
                platform::logLine(QStringLiteral("重试音频下载第%1次").arg(retryCount));
                ++retryCount;
            }
            address = next;
            continue;
        }
        bool isMpeg = false;
        for (const QByteArray& value : response.contentType.split(','))
            if (value.trimmed() == "audio/mpeg") isMpeg = true;
        if (!isMpeg) {
            platform::logLine(QStringLiteral("音频文件不对！"));
            co_return std::nullopt;
        }
        if (!looksLikeMp3(response.body)) {
            platform::logLine(QStringLiteral("音频文件不对！"));
            co_return std::nullopt;
        }
        const QString path = audioFolderPath() + QLatin1Char('/') + fileName;
        if (!saveWhole(path, response.body)) {
            ++retryCount;
            platform::logLine(QStringLiteral("404，重试音频下载第%1次").arg(retryCount));
            address = next;
            continue;
        }
        platform::logLine(QStringLiteral("音频下载并保存成功"));
        co_return path;
    }
}

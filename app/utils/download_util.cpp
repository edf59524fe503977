#include "utils/download_util.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include "config/app_config.h"
#include "network/base/http_client.h"
#include "platform/log/log.h"
#include "utils/documents_folder.h"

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

        if (response.status != 200) {
            if (response.status == 0) {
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
        const QString path = audioFolderPath() + QLatin1Char('/') + fileName;
        QDir().mkpath(audioFolderPath());
        // Written beside the final name and moved into place whole: a broken download never
        // leaves a file that later reads would take for the audio.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size() || !file.commit()) {
            file.cancelWriting();
            ++retryCount;
            platform::logLine(QStringLiteral("404，重试音频下载第%1次").arg(retryCount));
            address = next;
            continue;
        }
        platform::logLine(QStringLiteral("音频下载并保存成功"));
        co_return path;
    }
}

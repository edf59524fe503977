/*
 * Finds a textbook's file on this machine and fetches missing ones from the app server. A lookup
 * goes from a literal path to the bundled assets and then to the documents folder. A download is
 * written to a temporary file beside its destination and takes its final name only after the
 * transfer, the write and a trial opening as a PDF have all succeeded. Names are checked before
 * they are joined to a folder.
 */
#include "utils/textbook_files.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include "network/base/http_client.h"
#include "platform/assets/assets.h"
#include "utils/documents_folder.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/pdf_engine.h"

namespace {
// Lower case only; isImageFileName lowers the ending before it looks here.
const QStringList kImageTypes{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                              QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp")};
}

QString TextbookFiles::documentsFolder() {
    return DocumentsFolder::subfolder(QStringLiteral("pdf"));
}

bool TextbookFiles::isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.startsWith(QLatin1Char('.')) && !name.contains(QChar(0));
}

bool TextbookFiles::isImageFileName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    return kImageTypes.contains(name.mid(dot + 1).toLower());
}

QString TextbookFiles::displayNameOf(const QString& name) { return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1); }

int TextbookFiles::startPageFor(std::optional<int> asked, int pageCount) {
    // With 120 pages, a request for 60 is kept, while 0, 121 or no request gives 8. With 50 pages
    // the fallback is 1.
    if (asked && *asked >= 1 && *asked <= pageCount) return *asked;
    return pageCount > 50 ? 8 : 1;
}

std::optional<TextbookFiles::Location> TextbookFiles::locate(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    // Here the name may be a full path; a directory does not count as a file.
    if (QFileInfo(name).isFile()) return Location{name, displayNameOf(name), false};
    // From here on the name is appended to folders, so one with separators or a leading dot must
    // stop here or it could point outside them.
    if (!isPlainFileName(name)) return std::nullopt;
    const QString asset = QStringLiteral("assets/pdf/") + name;
    if (platform::Assets::exists(asset)) return Location{platform::Assets::path(asset), name, true};
    platform::logLine(QStringLiteral("PDF not found in assets: ") + asset);
    const QString local = documentsFolder() + QLatin1Char('/') + name;
    if (QFileInfo(local).isFile()) return Location{local, name, false};
    return std::nullopt;
}

QCoro::Task<bool> TextbookFiles::opensAsPdf(QString path) {
    // Opening a large book can take a while, so it runs on a pool thread with its own copy of the
    // path, and the caller's event loop keeps turning.
    auto future = QtConcurrent::run([path] {
        auto engine = platform::Services::get<platform::PdfEngine>();
        if (!engine) return false;
        auto doc = engine->open(path);
        return doc && doc->pageCount() >= 1;
    });
    co_return co_await future;
}

QCoro::Task<TextbookFiles::Download> TextbookFiles::download(QString server, QString name, QString folder) {
    Download out;
    if (!isPlainFileName(name) || name == QLatin1String("..")) {
        out.error = DownloadError::BadName;
        co_return out;
    }
    QUrl url(server);
    QString base = url.path(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    // The parts are encoded before they are joined, so a space becomes %20 and a "#" or "?" in the
    // name stays in the path instead of starting a fragment or query.
    url.setPath(base + QStringLiteral("tarnwickApp/") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("中国教材电子版"))) +
                    QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                QUrl::StrictMode);
    if (!QDir().mkpath(folder)) {
        out.error = DownloadError::Write;
        co_return out;
    }
    // Created in the destination folder so the final rename stays on one file system. Until
    // auto-removal is switched off at the end, every early return deletes the partial file.
    auto file = std::make_shared<QTemporaryFile>(folder + QStringLiteral("/.download-XXXXXX.part"));
    if (!file->open()) {
        out.error = DownloadError::Write;
        co_return out;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // The app server's trust, as for every other request to it.
    request.setSslConfiguration(HttpClient::sslConfiguration());
    // Milliseconds without any data moving before the request is aborted; the one-hour limit below
    // bounds the wait as a whole.
    request.setTransferTimeout(120000);
    QNetworkReply* reply = manager.get(request);
    bool writeFailed = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, &writeFailed] {
        const QByteArray chunk = reply->readAll();
        if (file->write(chunk) != chunk.size()) writeFailed = true;
    });
    co_await qCoro(reply).waitForFinished(std::chrono::hours(1));
    // Picks up bytes that arrived after the last readyRead was handled.
    if (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->readAll();
        if (file->write(chunk) != chunk.size()) writeFailed = true;
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto netError = reply->error();
    reply->deleteLater();
    // Tested before the network error because Qt also reports an HTTP failure such as 404 as one.
    // Status 0 means that no HTTP answer came at all.
    if (out.status != 200) {
        out.error = out.status == 0 ? DownloadError::Network : DownloadError::Status;
        co_return out;
    }
    if (netError != QNetworkReply::NoError) {
        out.error = DownloadError::Network;  // cut off before its announced length, among others
        co_return out;
    }
    // The PDF engine reopens the file by name, so buffered bytes must reach it first.
    if (writeFailed || !file->flush()) {
        out.error = DownloadError::Write;
        co_return out;
    }
    const bool good = co_await opensAsPdf(file->fileName());
    if (!good) {
        out.error = DownloadError::NotAPdf;
        co_return out;
    }
    const QString target = folder + QLatin1Char('/') + name;
    // QFile's rename does not overwrite, so an older copy has to go first. It was left alone
    // through all the checks above.
    QFile::remove(target);
    if (!file->rename(target)) {
        out.error = DownloadError::Write;
        co_return out;
    }
    // The temporary file object would otherwise delete the book under its new name when it is
    // destroyed.
    file->setAutoRemove(false);
    out.path = target;
    co_return out;
}

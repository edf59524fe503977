/*
 * Shares by copying to the clipboard: text goes there directly, files as a list in several formats
 * so that the receiving program can choose one. The result is Copied, or Unavailable when there is
 * no clipboard or nothing usable to put on it.
 */
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "platform/plugins/qt/qt_services.h"

namespace platform {

Share::Result QtShare::shareText(const QString& text, const QString& subject) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || text.isEmpty()) return Result::Unavailable;
    clipboard->setText(subject.isEmpty() ? text : subject + QStringLiteral("\n") + text);
    return Result::Copied;
}

Share::Result QtShare::shareFiles(const QStringList& paths, const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return Result::Unavailable;
    QList<QUrl> urls;
    QStringList lines;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        // Folders and missing paths are skipped; the share fails when no file is left.
        if (!info.isFile()) continue;
        urls << QUrl::fromLocalFile(info.absoluteFilePath());
        lines << info.absoluteFilePath();
    }
    if (urls.isEmpty()) return Result::Unavailable;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    // File managers paste "copy" lists of this form as files.
    QByteArray gnome = "copy";
    // Two files give "copy", then one encoded URL per line, with no newline at the end.
    for (const QUrl& u : urls) gnome += "\n" + u.toEncoded();
    mime->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    mime->setText(text.isEmpty() ? lines.join(QLatin1Char('\n')) : text + QStringLiteral("\n") + lines.join(QLatin1Char('\n')));
    // The clipboard takes ownership of mime.
    clipboard->setMimeData(mime);
    return Result::Copied;
}

}  // namespace platform

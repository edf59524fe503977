/*
 * Shows file and folder dialogs without blocking the event loop. The public methods choose a mode
 * and hand over to runDialog, a coroutine that opens the dialog, waits for it to finish and
 * returns the selected paths; the single-path methods take the first of these. Cancelling yields
 * an empty string or list.
 */
#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include "platform/engine/engine.h"
#include "platform/plugins/qt/qt_services.h"

namespace platform {

// The extensions "png" and " .jpg" labelled Images give "Images (*.png *.jpg)"; without a label
// the patterns stand in for it. An empty filter list gives an empty string.
QString QtFileSelector::nameFilters(const std::vector<FileTypeFilter>& filters) {
    QStringList parts;
    for (const FileTypeFilter& f : filters) {
        QStringList globs;
        for (QString ext : f.extensions) {
            ext = ext.trimmed();
            if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
            if (!ext.isEmpty()) globs << QStringLiteral("*.") + ext;
        }
        // A filter with no usable extension matches every file.
        if (globs.isEmpty()) globs << QStringLiteral("*");
        const QString label = f.label.isEmpty() ? globs.join(QLatin1Char(' ')) : f.label;
        parts << QStringLiteral("%1 (%2)").arg(label, globs.join(QLatin1Char(' ')));
    }
    return parts.join(QStringLiteral(";;"));
}

namespace {

// The engine's host window comes first; otherwise the active window is used, which may be null and
// leaves the dialog without a parent.
QWidget* dialogParent() {
    if (Engine* e = Engine::current(); e && e->hostWindow()) return e->hostWindow();
    return QApplication::activeWindow();
}

// Runs a window-modal dialog and completes with its selection (empty when cancelled).
QCoro::Task<QStringList> runDialog(FileSelectOptions options, QFileDialog::FileMode mode,
                                   QFileDialog::AcceptMode accept, QString suggestedName) {
    QPointer<QFileDialog> dialog = new QFileDialog(dialogParent(), options.title, options.initialDirectory);
    // The selection is read after the dialog has closed, so closing must not delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(accept);
    if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly, true);
    const QString filters = QtFileSelector::nameFilters(options.filters);
    if (!filters.isEmpty() && mode != QFileDialog::Directory) dialog->setNameFilter(filters);
    if (!options.confirmLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, options.confirmLabel);
    if (!suggestedName.isEmpty()) dialog->selectFile(suggestedName);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The parent may have deleted the dialog in the meantime; the QPointer is then null.
    if (!dialog) co_return QStringList{};
    QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{};
    // This can run inside the dialog's finished signal, so deletion is left to the event loop.
    dialog->deleteLater();
    co_return chosen;
}

}  // namespace

QCoro::Task<QString> QtFileSelector::openFile(FileSelectOptions options) {
    // No braced argument inside a co_await expression: g++ 12 destroys such a temporary twice.
    const QString noName;
    const QStringList files = co_await runDialog(std::move(options), QFileDialog::ExistingFile,
                                                 QFileDialog::AcceptOpen, noName);
    // value(0) on an empty list gives an empty string, where plain indexing would be out of range.
    co_return files.value(0);
}

QCoro::Task<QStringList> QtFileSelector::openFiles(FileSelectOptions options) {
    const QString noName;
    co_return co_await runDialog(std::move(options), QFileDialog::ExistingFiles, QFileDialog::AcceptOpen, noName);
}

QCoro::Task<QString> QtFileSelector::savePath(FileSelectOptions options, QString suggestedName) {
    // AnyFile lets the user name a file that does not exist yet.
    const QStringList files = co_await runDialog(std::move(options), QFileDialog::AnyFile,
                                                 QFileDialog::AcceptSave, std::move(suggestedName));
    co_return files.value(0);
}

QCoro::Task<QString> QtFileSelector::pickFolder(FileSelectOptions options) {
    const QString noName;
    const QStringList dirs = co_await runDialog(std::move(options), QFileDialog::Directory,
                                                QFileDialog::AcceptOpen, noName);
    co_return dirs.value(0);
}

}  // namespace platform

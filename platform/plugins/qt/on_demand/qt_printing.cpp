/*
 * Prints a PDF held in memory by drawing its pages as images. printPdf() loads the document, sets
 * up a printer, waits for the dialog without blocking the event loop, and then paints the chosen
 * page range onto the printer.
 */
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <poppler-qt6.h>
#include <qcoro/qcorosignal.h>

#include "platform/engine/engine.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

namespace platform {

QStringList QtPrinting::printers() const { return QPrinterInfo::availablePrinterNames(); }
QString QtPrinting::defaultPrinter() const { return QPrinterInfo::defaultPrinterName(); }

// The arguments are taken by value because the coroutine can outlast the call that started it;
// references might dangle after the wait.
QCoro::Task<Printing::Result> QtPrinting::printPdf(QByteArray pdf, QString jobName, QPageSize pageSize) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->isLocked() || doc->numPages() < 1) co_return Result::Failed;

    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName.isEmpty() ? QStringLiteral("ferrolux") : jobName);
    printer->setFromTo(1, doc->numPages());
    // The document's own paper, whatever the locale's default.
    if (pageSize.isValid()) printer->setPageSize(pageSize);
    QWidget* parent = Engine::current() ? Engine::current()->hostWindow() : nullptr;
    // The host window may delete its child dialog during the wait; the QPointer then turns null
    // and deleteLater() is skipped.
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), parent);
    dialog->setMinMax(1, doc->numPages());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int accepted = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) dialog->deleteLater();
    if (accepted != QDialog::Accepted) co_return Result::Cancelled;

    int from = printer->fromPage(), to = printer->toPage();
    // QPrinter gives 0 for both ends when no range is set, which stands for the whole document.
    if (from < 1 || to < 1) {
        from = 1;
        to = doc->numPages();
    }
    to = qMin(to, doc->numPages());
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    QPainter painter;
    if (!painter.begin(printer.get())) co_return Result::Failed;
    // A 1200 dpi printer gets pages rendered at 300 dpi, a sixteenth of the pixels, which limits
    // the memory each page image takes.
    const double dpi = qMin(printer->resolution(), 300);
    for (int i = from; i <= to; ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i - 1);
        if (!page) continue;
        const QImage image = page->renderToImage(dpi, dpi);
        if (image.isNull()) {
            painter.end();
            co_return Result::Failed;
        }
        const QRect target = painter.viewport();
        // A 600x800 image on a 1200x1200 viewport is drawn at 900x1200, from the top left corner.
        const QSize scaled = image.size().scaled(target.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(target.topLeft(), scaled), image);
        // No new page is begun after the last one, or a blank sheet would follow.
        if (i < to && !printer->newPage()) {
            painter.end();
            co_return Result::Failed;
        }
    }
    co_return painter.end() ? Result::Printed : Result::Failed;
}

}  // namespace platform

/*
 * Keeps a document on the single thread of its pool, where tasks run in the order queued, so work
 * queued after open() sees the new document. Tasks share ownership of _state and needn't touch the
 * worker object.
 */
#include "platform/pdfview/pdf_worker.h"

#include <QCoreApplication>

#include "platform/engine/services.h"
#include "platform/log/log.h"

namespace platform {

PdfWorker::PdfWorker(QObject* parent) : QObject(parent), _pool(new QThreadPool(this)) {
    // One thread that never retires: the document stays with the thread that opened it.
    _pool->setMaxThreadCount(1);
    _pool->setExpiryTimeout(-1);
}

PdfWorker::~PdfWorker() {
    _pool->clear();
    auto state = _state;
    // Queued after clear() so that it isn't dropped, and run on the pool so the document closes on
    // its own thread.
    _pool->start([state] { state->doc.reset(); });
    _pool->waitForDone();
}

void PdfWorker::open(const QString& path, std::function<void(QList<QSizeF>)> done) {
    auto state = _state;
    run<QList<QSizeF>>(
        [state, path](const PdfDocument*) {
            QList<QSizeF> sizes;
            // Closed first, so a failed open leaves no document and later work gets nullptr.
            state->doc.reset();
            auto engine = Services::get<PdfEngine>();
            if (!engine) {
                logLine(QStringLiteral("No PDF engine"));
                return sizes;
            }
            state->doc = engine->open(path);
            if (!state->doc) return sizes;
            for (int i = 0; i < state->doc->pageCount(); ++i) sizes.append(state->doc->pageSize(i));
            return sizes;
        },
        std::move(done));
}

}  // namespace platform

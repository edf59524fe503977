/*
 * Scans pages in parallel and publishes the hits in page order. search() deals page numbers out to
 * pool workers, which post each page's result to the application's thread, where _pageDone()
 * stores it and moves _frontier over the pages finished without a hole. Workers share only the
 * Scan's stop flag with the searcher; _serial tells late results of an earlier scan apart.
 */
#include "platform/pdfview/pdf_text_searcher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <optional>

#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/pdf_engine.h"

namespace platform {

namespace {

// One pool for all searchers, so they share its thread limit. It is never deleted, so static
// destruction doesn't wait for a scan.
QThreadPool& searchPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(PdfTextSearcher::workerCount());
        return p;
    }();
    return *pool;
}

}  // namespace

// Half the ideal thread count, held to 1..6: 8 gives 4, 1 gives 1, 16 gives 6.
int PdfTextSearcher::workerCount() { return qBound(1, QThread::idealThreadCount() / 2, 6); }

PdfTextSearcher::PdfTextSearcher(QObject* parent) : QObject(parent) {}

PdfTextSearcher::~PdfTextSearcher() { cancel(); }

// Doesn't wait: a worker looks at the flag between pages and may still post the page in hand,
// which the raised serial makes _pageDone() ignore.
void PdfTextSearcher::cancel() {
    if (_scan) _scan->stop = true;
    _scan.reset();
    _running = false;
    ++_serial;
}

void PdfTextSearcher::search(const QString& path, int pageCount, const QString& query) {
    if (path == _path && query == _query && !_query.isEmpty()) return;
    cancel();
    _path = path;
    _query = query;
    _pageCount = pageCount;
    _frontier = 0;
    _matches.clear();
    // An empty slot means not scanned yet; an empty list means scanned without hits.
    _pages.assign(size_t(qMax(0, pageCount)), std::nullopt);
    if (query.isEmpty() || pageCount < 1) return;
    _running = true;
    _scan = std::make_shared<Scan>();
    const int serial = _serial;
    const int workers = qMin(workerCount(), pageCount);
    QPointer<PdfTextSearcher> self(this);
    for (int w = 0; w < workers; ++w) {
        // Worker w takes pages w+1, w+1+workers, ...: every worker moves through the book at the
        // same pace, so the pages scanned in order grow steadily.
        searchPool().start([scan = _scan, self, serial, path, query, pageCount, workers, w] {
            auto engine = Services::get<PdfEngine>();
            std::unique_ptr<PdfDocument> doc = engine ? engine->open(path) : nullptr;
            // With 10 pages and 4 workers, worker 0 takes 1, 5 and 9. If the document didn't open,
            // pages still report empty lists, so the scan can finish.
            for (int page = w + 1; page <= pageCount && !scan->stop; page += workers) {
                QList<QRectF> found = doc ? doc->find(page - 1, query) : QList<QRectF>();
                // Posted to the application because the searcher may be gone; `self` is checked
                // only on arrival.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, serial, page, found = std::move(found)]() mutable {
                        if (self) self->_pageDone(serial, page, std::move(found));
                    },
                    Qt::QueuedConnection);
            }
        });
    }
}

void PdfTextSearcher::_pageDone(int serial, int page, QList<QRectF> found) {
    if (serial != _serial || page < 1 || page > int(_pages.size())) return;
    _pages[size_t(page - 1)] = std::move(found);
    const int before = int(_matches.size());
    // If page 2 arrives first it waits in its slot; page 1 then publishes both.
    while (_frontier < int(_pages.size()) && _pages[size_t(_frontier)]) {
        for (const QRectF& r : *_pages[size_t(_frontier)]) _matches.append({_frontier + 1, r});
        _pages[size_t(_frontier)].reset();
        ++_frontier;
    }
    if (_matches.size() != before) Q_EMIT matchesChanged();
    // A matchesChanged() handler may have called cancel() or search(), so _running is checked
    // again here.
    if (_frontier == int(_pages.size()) && _running) {
        _running = false;
        _scan.reset();
        Q_EMIT finished();
    }
}

}  // namespace platform

#pragma once
// Searches a whole PDF for a word on workers of its own, letter case ignored. The pages are
// dealt out over several workers, each with its own opened document; matches are published in
// page order as soon as every earlier page has been scanned, so the first hit shows at once and
// later batches only extend the list.
#include <QList>
#include <QObject>
#include <QRectF>
#include <atomic>
#include <optional>
#include <memory>
#include <vector>

#include "platform/export.h"

namespace platform {

struct PdfTextMatch {
    int page = 0;  // counted from 1
    QRectF bounds; // in page points
};

class FERROLUX_PLATFORM_EXPORT PdfTextSearcher : public QObject {
    Q_OBJECT
public:
    explicit PdfTextSearcher(QObject* parent = nullptr);
    ~PdfTextSearcher() override;

    // Starts scanning `path` (of `pageCount` pages) for `query`. The same query on the same
    // file while a scan runs or after it ended changes nothing; another one replaces the scan.
    void search(const QString& path, int pageCount, const QString& query);
    void cancel();

    QString query() const { return _query; }
    bool isRunning() const { return _running; }
    bool hasMatches() const { return !_matches.isEmpty(); }
    const QList<PdfTextMatch>& matches() const { return _matches; }
    // Pages scanned in order so far.
    int scannedPages() const { return _frontier; }

    // How many workers a scan uses (at least 1).
    static int workerCount();

Q_SIGNALS:
    // More matches were published (the list only grows during one scan).
    void matchesChanged();
    // The scan reached the last page.
    void finished();

private:
    void _pageDone(int serial, int page, QList<QRectF> found);

    struct Scan {
        std::atomic<bool> stop{false};
    };
    std::shared_ptr<Scan> _scan;
    int _serial = 0;
    QString _path;
    QString _query;
    bool _running = false;
    int _pageCount = 0;
    int _frontier = 0;
    std::vector<std::optional<QList<QRectF>>> _pages;
    QList<PdfTextMatch> _matches;
};

}  // namespace platform

/*
 * Lays pages out as a column of rectangles in content pixels and moves that column through the
 * viewport by the scroll bar values. open() takes the page sizes from the worker, _relayout()
 * turns them into _tops, and painting, hit testing and page tracking all work from those.
 * Scrolling, zooming and resizing end in _requestVisible(), which queues renders through
 * _request(); their results come back to this object's thread, fill the caches and trigger a
 * repaint. _openSerial ties each result to the document it was asked for, and _pending keeps a
 * picture from being queued twice.
 */
#include "platform/pdfview/pdf_page_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>

#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/pdfview/pdf_worker.h"
#include "platform/plugins/url_launcher.h"

namespace platform {
namespace {

constexpr int kGap = 8;          // pixels between pages
constexpr int kCacheCost = 48;   // pictures kept
constexpr int kKeepNearby = 6;   // pages either side whose last picture is kept for zooming

// The page fills the high 32 bits and the width the low 32, so two pairs can't collide: page 3 at
// 800 pixels gives 3 * 2^32 + 800.
quint64 cacheKey(int page, int width) { return (quint64(page) << 32) | quint32(width); }

// What one trip to the worker brings back. A null image means that nothing was drawn.
struct Rendered {
    QImage image;
    QList<PdfLink> links;
};

}  // namespace

// Must stay ascending and start at 1.0, since _zoomIndex starts at 0 and zoomIn() simply moves one
// index up.
const QList<double>& PdfPageView::zoomSteps() {
    static const QList<double> steps{1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
    return steps;
}

PdfPageView::PdfPageView(QWidget* parent) : QAbstractScrollArea(parent), _worker(new PdfWorker(this)) {
    _cache.setMaxCost(kCacheCost);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, QColor(0xe6, 0xe6, 0xe6));
    viewport()->setPalette(p);
}

// The worker is a child, destroyed after this body, and its destructor waits for the task in
// progress. Dropping the queue leaves at most that one to wait for.
PdfPageView::~PdfPageView() { _worker->cancelQueued(); }

void PdfPageView::open(const QString& path, int startPage) {
    const int serial = ++_openSerial;
    _path = path;
    _ready = false;
    _sizes.clear();
    _cache.clear();
    _lastImage.clear();
    _pending.clear();
    _links.clear();
    // Has to come before the open below, which goes through the same queue and would be dropped
    // with the rest.
    _worker->cancelQueued();
    _worker->open(path, [this, serial, startPage](QList<QSizeF> sizes) {
        // cancelQueued() can't stop a task already running, so the answer for an earlier path may
        // still arrive; its older serial gives it away.
        if (serial != _openSerial) return;
        if (sizes.isEmpty()) {
            Q_EMIT failed();
            return;
        }
        _sizes = sizes;
        _current = qBound(1, startPage, int(_sizes.size()));
        _relayout();
        // The start page first; the rest of what is in view follows.
        _request(_current);
        goToPage(_current);
        _ready = true;
        Q_EMIT ready(int(_sizes.size()));
        _requestVisible();
    });
}

QSizeF PdfPageView::pageSizePoints(int page) const {
    return page >= 1 && page <= _sizes.size() ? _sizes.at(page - 1) : QSizeF();
}

int PdfPageView::_pageWidthPx(int page) const {
    // Every page gets the same width, whatever its size in points. A viewport of 1016 pixels
    // leaves 1000 after both gaps, so zoom 1.5 gives 1500.
    const int base = qMax(100, viewport()->width() - 2 * kGap);
    Q_UNUSED(page);
    return int(std::lround(base * zoom()));
}

int PdfPageView::_pageHeightPx(int page) const {
    const QSizeF size = pageSizePoints(page);
    if (size.width() <= 0) return 0;
    // Keeps the page's proportions: 612 x 792 points at 1000 pixels wide becomes 1294 pixels high.
    return int(std::lround(_pageWidthPx(page) * size.height() / size.width()));
}

// Recomputes the page tops and scroll ranges; needed whenever the sizes, the zoom or the viewport
// change. Two pages 1294 high get tops 8 and 1310 and a content height of 2612.
void PdfPageView::_relayout(int keepPage, double keepFraction) {
    _tops.clear();
    int y = kGap;
    for (int page = 1; page <= _sizes.size(); ++page) {
        _tops.append(y);
        y += _pageHeightPx(page) + kGap;
    }
    _contentHeight = y;
    const int width = _sizes.isEmpty() ? 0 : _pageWidthPx(1) + 2 * kGap;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Shrinking the range can move the value and so run scrollContentsBy(), which may change
    // _current. _tops must be complete by now, and keepPage is a copy, so the page to keep isn't
    // affected.
    verticalScrollBar()->setRange(0, qMax(0, _contentHeight - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, qMax(0, width - viewport()->width()));
    // With keepPage 0 the scroll position stays as the new range leaves it.
    if (keepPage >= 1 && keepPage <= _tops.size())
        verticalScrollBar()->setValue(_tops.at(keepPage - 1) + int(keepFraction * _pageHeightPx(keepPage)));
    viewport()->update();
}

QRect PdfPageView::pageRectInViewport(int page) const {
    if (page < 1 || page > _tops.size()) return {};
    const int width = _pageWidthPx(page);
    const int contentWidth = width + 2 * kGap;
    const int x = contentWidth < viewport()->width() ? (viewport()->width() - width) / 2
                                                      : kGap - horizontalScrollBar()->value();
    return QRect(x, _tops.at(page - 1) - verticalScrollBar()->value(), width, _pageHeightPx(page));
}

// Turns pixels into points with the page's own scale: 500 pixels into a 612-point page drawn 1000
// wide is 306 points. A position in a gap gives page 0.
std::pair<int, QPointF> PdfPageView::pageAt(QPoint pos) const {
    for (int page = 1; page <= _tops.size(); ++page) {
        const QRect r = pageRectInViewport(page);
        if (r.contains(pos)) {
            const double perPoint = double(r.width()) / pageSizePoints(page).width();
            return {page, QPointF((pos.x() - r.x()) / perPoint, (pos.y() - r.y()) / perPoint)};
        }
        // Pages run downwards, so once one starts below the position no later one can hold it.
        if (r.top() > pos.y()) break;
    }
    return {0, {}};
}

std::optional<PdfLink> PdfPageView::linkAt(QPoint pos) const {
    const auto [page, point] = pageAt(pos);
    if (page == 0) return std::nullopt;
    const QSizeF size = pageSizePoints(page);
    // Link areas are fractions of the page, unlike highlights, which are in points. The middle of
    // a page is (0.5, 0.5) at any zoom.
    const QPointF unit(point.x() / size.width(), point.y() / size.height());
    for (const PdfLink& link : _links.value(page))
        if (link.area.contains(unit)) return link;
    return std::nullopt;
}

void PdfPageView::followLink(const PdfLink& link) {
    if (link.kind == PdfLink::Kind::GoTo) {
        goToPage(link.page);
        return;
    }
    const QUrl url(link.url);
    const QString scheme = url.scheme().toLower();
    // Links come from the document, so only web addresses reach the launcher; other schemes, such
    // as file, are dropped without a log line.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    auto launcher = Services::get<UrlLauncher>();
    if (!launcher || !launcher->launch(url)) logLine(QStringLiteral("Could not open link: ") + link.url);
}

void PdfPageView::goToPage(int page, int animationMs) {
    if (page < 1 || page > _tops.size()) return;
    // Leaves the gap visible above the page: a top of 1310 scrolls to 1302. Near the end the
    // maximum wins, and the page then sits lower in the view.
    const int target = qMin(_tops.at(page - 1) - kGap, verticalScrollBar()->maximum());
    if (animationMs > 0) {
        auto* animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
        animation->setDuration(animationMs);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        verticalScrollBar()->setValue(target);
    }
    // The jump above has already run _trackPage() through scrollContentsBy(), and that may have
    // chosen a later page when pages are short or the end is reached. This settles on the page
    // asked for.
    if (_current != page) {
        _current = page;
        Q_EMIT currentPageChanged(page);
    }
    _requestVisible();
}

void PdfPageView::_setZoomIndex(int index) {
    index = qBound(0, index, int(zoomSteps().size()) - 1);
    if (index == _zoomIndex) return;
    // Keep the spot at the top of the view where it is.
    const int top = verticalScrollBar()->value();
    int page = _current;
    double fraction = 0;
    // Example: scrolled to 1957 with page 2 at 1310 and 1294 high, the fraction is 0.5. At zoom
    // 1.25 the page starts at 1634 and is 1618 high, so the view goes to 2443. If the page starts
    // below the view's top, the fraction is held at 0.
    if (page >= 1 && page <= _tops.size() && _pageHeightPx(page) > 0)
        fraction = qBound(0.0, double(top - _tops.at(page - 1)) / _pageHeightPx(page), 1.0);
    _zoomIndex = index;
    _pending.clear();
    _relayout(page, fraction);
    _requestVisible();
}

void PdfPageView::zoomIn() { _setZoomIndex(_zoomIndex + 1); }
void PdfPageView::zoomOut() { _setZoomIndex(_zoomIndex - 1); }

void PdfPageView::setHighlights(QHash<int, QList<QRectF>> highlights, int currentPage, QRectF current) {
    _highlights = std::move(highlights);
    _currentHighlightPage = currentPage;
    _currentHighlight = current;
    viewport()->update();
}

void PdfPageView::_request(int page) {
    if (page < 1 || page > _sizes.size()) return;
    // Device pixels, worked out as in paintEvent(). The two must agree, or finished pictures would
    // never be found in the cache.
    const int width = qRound(_pageWidthPx(page) * devicePixelRatioF());
    const quint64 key = cacheKey(page, width);
    if (_cache.contains(key) || _pending.contains(key)) return;
    _pending.insert(key);
    // A point is 1/72 inch, so a 612-point page wanted 1000 pixels wide needs about 117.6 dpi.
    const double dpi = 72.0 * width / pageSizePoints(page).width();
    const int serial = _openSerial;
    const bool wantLinks = !_links.contains(page);
    // The first function runs on the worker thread and captures plain values only; the second runs
    // on this object's thread and may touch members.
    _worker->run<Rendered>(
        [page, dpi, wantLinks](const PdfDocument* doc) {
            Rendered out;
            if (!doc) return out;
            out.image = doc->render(page - 1, dpi);
            if (wantLinks) out.links = doc->links(page - 1);
            return out;
        },
        [this, page, key, serial, wantLinks](Rendered rendered) {
            if (serial != _openSerial) return;
            _pending.remove(key);
            // Stored even when the image is null, so links work on a page that couldn't be drawn.
            // Its key has left _pending, so a later request can try again.
            if (wantLinks) _links.insert(page, rendered.links);
            if (rendered.image.isNull()) return;
            rendered.image.setDevicePixelRatio(devicePixelRatioF());
            // Must come before the move below, which empties rendered.image. Both copies share
            // their pixels.
            _lastImage.insert(page, rendered.image);
            _cache.insert(key, new QImage(std::move(rendered.image)));
            // With page 10 current, pages 4 to 16 keep their last picture.
            for (auto it = _lastImage.begin(); it != _lastImage.end();)
                it = std::abs(it.key() - _current) > kKeepNearby ? _lastImage.erase(it) : std::next(it);
            viewport()->update();
            Q_EMIT pageRendered(page);
        });
}

void PdfPageView::_requestVisible() {
    if (_sizes.isEmpty()) return;
    const QRect view = viewport()->rect();
    for (int page = 1; page <= _tops.size(); ++page) {
        const QRect r = pageRectInViewport(page);
        // Reaches half a view beyond each edge, so short scrolls find pages ready. In a view 600
        // high, pages touching -300 to 899 are requested.
        if (r.bottom() < view.top() - view.height() / 2) continue;
        if (r.top() > view.bottom() + view.height() / 2) break;
        _request(page);
    }
}

void PdfPageView::_trackPage() {
    if (_tops.isEmpty()) return;
    // The page holding the line a third of the way down the view.
    const int line = verticalScrollBar()->value() + viewport()->height() / 3;
    auto it = std::upper_bound(_tops.begin(), _tops.end(), line);
    const int page = qMax(1, int(it - _tops.begin()));
    if (page != _current) {
        _current = page;
        Q_EMIT currentPageChanged(page);
    }
}

// Reached by every change of a scroll bar value, whether from the user, an animation, goToPage()
// or _relayout().
void PdfPageView::scrollContentsBy(int, int) {
    _trackPage();
    _requestVisible();
    viewport()->update();
}

void PdfPageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (_sizes.isEmpty()) return;
    // A new width changes every page height, so the old scroll value means nothing; the view
    // returns to the top of the current page.
    _relayout(_current, 0);
    _requestVisible();
}

void PdfPageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect view = viewport()->rect();
    for (int page = 1; page <= _tops.size(); ++page) {
        const QRect r = pageRectInViewport(page);
        if (r.bottom() < view.top()) continue;
        if (r.top() > view.bottom()) break;
        painter.fillRect(r, Qt::white);
        const int width = qRound(r.width() * devicePixelRatioF());
        // An exact picture comes first; otherwise the last one of any width is stretched to fit
        // until the sharp one arrives.
        if (const QImage* image = _cache.object(cacheKey(page, width))) {
            painter.drawImage(r, *image);
        } else if (_lastImage.contains(page)) {
            painter.drawImage(r, _lastImage.value(page));
        }
        const double perPoint = double(r.width()) / pageSizePoints(page).width();
        const auto hits = _highlights.constFind(page);
        if (hits != _highlights.constEnd()) {
            for (const QRectF& hit : *hits) {
                const QRectF area(r.x() + hit.x() * perPoint, r.y() + hit.y() * perPoint, hit.width() * perPoint,
                                  hit.height() * perPoint);
                // Found by comparing rectangles, so the current highlight must also be in the
                // page's list to be drawn at all.
                const bool strong = page == _currentHighlightPage && hit == _currentHighlight;
                painter.fillRect(area, strong ? QColor(255, 140, 0, 120) : QColor(255, 230, 0, 110));
            }
        }
        if (pagePainter) {
            painter.save();
            pagePainter(painter, page, QRectF(r), perPoint);
            painter.restore();
        }
    }
}

void PdfPageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        _pressPos = event->position().toPoint();
        // Cut to whole pixels, as tap-to-read takes it.
        const QPointF at = event->position();
        Q_EMIT tapDown(QPoint(int(at.x()), int(at.y())));
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void PdfPageView::mouseReleaseEvent(QMouseEvent* event) {
    // The second press of a double click arrives as mouseDoubleClickEvent(), which doesn't set
    // _pressed, so its release follows no link.
    if (_pressed && event->button() == Qt::LeftButton) {
        _pressed = false;
        const QPoint pos = event->position().toPoint();
        // A move of 3 across and 2 down is still a tap; 3 and 3 makes it a drag.
        if ((pos - _pressPos).manhattanLength() < 6) {
            if (auto link = linkAt(pos)) followLink(*link);
        }
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void PdfPageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT doubleTapped(event->position().toPoint());
}

void PdfPageView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        event->angleDelta().y() > 0 ? zoomIn() : zoomOut();
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

}  // namespace platform

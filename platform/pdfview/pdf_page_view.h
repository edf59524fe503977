#pragma once
// A scrolling view of a PDF's pages, one under the other at the view's width times the zoom.
// The document is opened from its path on a worker of the view's own; the start page is drawn
// first, pages not drawn yet are blank sheets of their real size, drawn pages are kept in a
// small cache. It follows the page in view, zooms in steps, follows links inside the document
// and to web pages, and paints highlights given in page points.
#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <functional>

#include "platform/export.h"
#include "platform/plugins/pdf_engine.h"

namespace platform {

class PdfWorker;

class FERROLUX_PLATFORM_EXPORT PdfPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PdfPageView(QWidget* parent = nullptr);
    ~PdfPageView() override;

    static const QList<double>& zoomSteps();

    // Opens the file at `path`, showing `startPage` (counted from 1) first.
    void open(const QString& path, int startPage = 1);
    bool isReady() const { return _ready; }
    QString path() const { return _path; }
    int pageCount() const { return int(_sizes.size()); }
    int currentPage() const { return _current; }
    QSizeF pageSizePoints(int page) const;

    // Scrolls to the top of `page` (1..pageCount); an animation shorter than 1 ms jumps.
    void goToPage(int page, int animationMs = 0);
    void zoomIn();
    void zoomOut();
    double zoom() const { return zoomSteps().at(_zoomIndex); }

    // Highlights in page points per page (counted from 1); `current` is drawn stronger.
    void setHighlights(QHash<int, QList<QRectF>> highlights, int currentPage = 0, QRectF current = {});

    // Where page `page`'s rectangle lies in the viewport at the present zoom and scroll.
    QRect pageRectInViewport(int page) const;
    // The page and the point on it (in points) under a viewport position; page 0 for none.
    std::pair<int, QPointF> pageAt(QPoint viewportPos) const;
    // A link under a viewport position, when any (of a page whose links are known).
    std::optional<PdfLink> linkAt(QPoint viewportPos) const;
    // Follows a link: another page of this document, or a web page through the URL launcher.
    void followLink(const PdfLink& link);

    // Called after each page is painted, with the painter set to the page's rectangle.
    std::function<void(QPainter&, int page, const QRectF& pageRect, double pixelsPerPoint)> pagePainter;

Q_SIGNALS:
    void failed();
    void ready(int pageCount);
    void currentPageChanged(int page);
    void tapDown(QPoint viewportPos);
    void doubleTapped(QPoint viewportPos);
    void pageRendered(int page);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    int _pageWidthPx(int page) const;
    int _pageHeightPx(int page) const;
    void _relayout(int keepPage = 0, double keepFraction = 0);
    void _requestVisible();
    void _request(int page);
    void _trackPage();
    void _setZoomIndex(int index);

    PdfWorker* _worker;
    QString _path;
    QList<QSizeF> _sizes;
    QList<int> _tops;  // each page's top in content pixels
    int _contentHeight = 0;
    int _zoomIndex = 0;
    int _current = 1;
    int _openSerial = 0;
    bool _ready = false;
    QCache<quint64, QImage> _cache;         // (page, width in pixels) -> picture
    QHash<int, QImage> _lastImage;          // the last picture of each recent page, any width
    QSet<quint64> _pending;
    QHash<int, QList<PdfLink>> _links;
    QHash<int, QList<QRectF>> _highlights;
    int _currentHighlightPage = 0;
    QRectF _currentHighlight;
    QPoint _pressPos;
    bool _pressed = false;
};

}  // namespace platform

// The textbook viewer's tap-to-read and its picture: a tap captures what the page area (or the
// picture) shows now, and the viewer's own reader store reads the word under the tap from that
// capture, says it and opens its card.
#include <QApplication>
#include <QImageReader>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include "platform/async/async.h"
#include "platform/log/log.h"
#include "platform/pdfview/pdf_page_view.h"
#include "store/home/detail_store.h"
#include "utils/typeword_util.h"
#include "view/pdf/my_pdf_viewer.h"
#include "view/pdf/picture_view.h"

namespace {

// Pictures larger than this on a side are decoded smaller: zooming stays sharp enough and a
// camera photo does not take hundreds of megabytes.
constexpr int kLargestSide = 4096;

}  // namespace

QWidget* MyPdfViewer::_buildPictureView() {
    QImageReader reader(_fileName);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kLargestSide)
        reader.setScaledSize(size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
    _picture = new PictureView(reader.read(), this);
    return _picture;
}

QWidget* MyPdfViewer::tapArea() const {
    if (_imageMode) return _picture;
    return _pageArea;
}

void MyPdfViewer::_setUpTapToRead() {
    _tapStore = new DetailStore(this);
    if (_picture) {
        connect(_picture, &PictureView::tapDown, this, [this](QPoint position) {
            platform::fireAndForget(_onTapDown(position), "MyPdfViewer._onTapDown");
        });
    }
    if (_view) {
        // A tap on a page is read once the double-tap interval has passed without a second
        // press: a double tap zooms and reads nothing (the reading's overlay would otherwise
        // take the second press).
        _tapWait = new QTimer(this);
        _tapWait->setSingleShot(true);
        connect(_tapWait, &QTimer::timeout, this, [this] {
            platform::fireAndForget(_onTapDown(_pendingTap), "MyPdfViewer._onTapDown");
        });
        connect(_view, &platform::PdfPageView::tapDown, this, [this](QPoint position) {
            // The view reports the tap in its viewport; the capture is of the whole page area.
            _pendingTap = _view->viewport()->mapTo(_pageArea, position);
            _tapWait->start(QApplication::doubleClickInterval());
        });
        connect(_view, &platform::PdfPageView::doubleTapped, _tapWait, &QTimer::stop);
        // Pages that moved meanwhile no longer show the tapped word under the tap.
        connect(_view->verticalScrollBar(), &QScrollBar::valueChanged, _tapWait, &QTimer::stop);
        connect(_view->horizontalScrollBar(), &QScrollBar::valueChanged, _tapWait, &QTimer::stop);
    }
}

QCoro::Task<> MyPdfViewer::_onTapDown(QPoint position) {
    if (!isVisible()) co_return;
    QPointer<MyPdfViewer> self(this);
    TypewordUtil capturer;
    std::optional<QImage> shot = co_await capturer.captureRenderedImage(QPointer<QWidget>(tapArea()));
    if (!self) co_return;
    // Only what this tap captured is read: an earlier capture may show another page, another
    // zoom or another place, so a failed capture reads nothing.
    if (!shot || shot->isNull()) {
        platform::logLine(QStringLiteral("Tap-to-read: the view could not be captured for this tap"));
        co_return;
    }
    co_await _tapStore->onTapDown(position.x(), position.y(), std::move(shot));
}

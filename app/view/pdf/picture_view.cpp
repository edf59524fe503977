/*
 * Draws a picture through two steps, a fit that centres it whole in the view and then a zoom of
 * the form p * scale + offset, and turns mouse, wheel and pinch input into changes of that zoom. A
 * wheel turn or a pinch goes through zoomAbout(), a drag shifts the offset directly, and both end
 * in _keepInside() before the repaint. The pending press and the hold timer are shared by the
 * mouse handlers to tell a tap from a drag.
 */
#include "view/pdf/picture_view.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

PictureView::PictureView(QImage picture, QWidget* parent)
    : QWidget(parent), _picture(std::move(picture)), _tapTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("pdfViewerImage"));
    setMinimumSize(60, 60);
    _tapTimer->setSingleShot(true);
    _tapTimer->setInterval(kTapHoldMs);
    connect(_tapTimer, &QTimer::timeout, this, [this] { _reportTap(); });
}

// Both the hold timer and the button release lead here. Taking the press out of _pressedAt makes
// the second of them find nothing, so one press reports one tap at most.
void PictureView::_reportTap() {
    _tapTimer->stop();
    if (!_pressedAt) return;
    const QPointF at = *std::exchange(_pressedAt, std::nullopt);
    Q_EMIT tapDown(QPoint(int(std::trunc(at.x())), int(std::trunc(at.y()))));
}

QRectF PictureView::_fitted() const {
    if (_picture.isNull() || width() <= 0 || height() <= 0) return {};
    const QSizeF shown = QSizeF(_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

QPointF PictureView::viewPointOf(const QPointF& picturePoint) const {
    const QRectF fitted = _fitted();
    if (fitted.isEmpty()) return {};
    // One factor serves both axes because the fit keeps the picture's proportions.
    const double perPixel = fitted.width() / _picture.width();
    const QPointF unzoomed = fitted.topLeft() + picturePoint * perPixel;
    return unzoomed * _scale + _offset;
}

void PictureView::zoomAbout(const QPointF& anchor, double factor) {
    const double scale = std::clamp(_scale * factor, kMinScale, kMaxScale);
    if (scale == _scale) return;
    // Solves p * scale + offset for the offset that leaves the anchor in place. With anchor 100,
    // offset 0 and a zoom from 1 to 2 it becomes -100, and point 100 is still drawn at 100 * 2 -
    // 100 = 100. _keepInside() may then shift it at the edges.
    _offset = anchor - (anchor - _offset) * (scale / _scale);
    _scale = scale;
    _keepInside();
    update();
}

// Zoomed in, the picture's frame covers the view; zoomed out, it stays inside the view.
void PictureView::_keepInside() {
    // A view 400 wide has -400 to spare at scale 2, so x may run from -400 to 0; at scale 0.5 it
    // has 200, so x runs from 0 to 200.
    const QSizeF spare = QSizeF(size()) * (1.0 - _scale);
    const double x0 = std::min(0.0, spare.width()), x1 = std::max(0.0, spare.width());
    const double y0 = std::min(0.0, spare.height()), y1 = std::max(0.0, spare.height());
    _offset = QPointF(std::clamp(_offset.x(), x0, x1), std::clamp(_offset.y(), y0, y1));
}

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (_picture.isNull()) {
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("无法加载图片"));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(_offset);
    painter.scale(_scale, _scale);
    painter.drawImage(_fitted(), _picture);
}

void PictureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _keepInside();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _dragFrom = event->position();
    _pressedAt = event->position();
    _tapTimer->start();
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragFrom) return QWidget::mouseMoveEvent(event);
    if (_pressedAt && (event->position() - *_pressedAt).manhattanLength() > kTapSlop) {
        _pressedAt.reset();  // a drag, not a tap
        _tapTimer->stop();
    }
    // Within the slop nothing pans. _dragFrom still holds the press point, so the first step of a
    // real drag also makes up the distance held back.
    if (_pressedAt) return;
    _offset += event->position() - *_dragFrom;
    _dragFrom = event->position();
    _keepInside();
    update();
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _dragFrom.reset();
        _reportTap();
    }
    QWidget::mouseReleaseEvent(event);
}

void PictureView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0 || _picture.isNull()) return QWidget::wheelEvent(event);
    // A delta of 120 is one notch: 120 gives 1.25, -120 gives 0.8, and finer wheels get a matching
    // fraction.
    zoomAbout(event->position(), std::pow(kWheelStep, delta / 120.0));
    event->accept();
}

bool PictureView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture carries the change since its last event, so 0.1 zooms by 1.1.
            zoomAbout(gesture->position(), 1.0 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

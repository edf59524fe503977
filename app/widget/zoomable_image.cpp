/*
 * Loads a picture in a coroutine and lets the user zoom and pan it through one matrix,
 * `_transform`. The constructor starts `_load`, which tries the address, then retries once, and
 * hands the outcome to the base view, whose `settled` signal gets the unzoomed picture prepared.
 * Mouse, wheel and gesture input ends up in `_transform` followed by a repaint; `paintEvent` uses
 * the prepared picture while the matrix is the identity and otherwise draws the full pixmap
 * through it.
 */
#include "widget/zoomable_image.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "config/app_config.h"
#include "config/vesk_config.h"
#include "platform/async/async.h"
#include "platform/log/log.h"
#include "services/image_cache_service.h"

namespace {
constexpr double kMinScale = 0.8;
constexpr double kMaxScale = 2.5;
}  // namespace

ZoomableImage::ZoomableImage(const std::optional<QString>& url, ImageFit fit, std::optional<double> width,
                             std::optional<double> height, QWidget* parent)
    : NetworkImageView(parent) {
    _address = VeskConfig::getImg(url.value_or(QString()));
    setObjectName(_address);
    if (width) setFixedWidth(qRound(*width));
    if (height) setFixedHeight(qRound(*height));
    setFit(fit);
    grabGesture(Qt::PinchGesture);
    // A picture that arrives while the view is off screen (a page made ahead) is drawn at
    // its size then, so the view comes on screen with it ready.
    connect(this, &NetworkImageView::settled, this, [this] {
        // `settled` is emitted from inside `showFile` and `showAsset`, so the scaling waits for
        // the event loop. A zoom may have begun by then, and zoomed painting does not use the
        // scaled copy.
        QTimer::singleShot(0, this, [this] {
            if (_transform.isIdentity()) prepareAtSize();
        });
    });
    startProgress();
    platform::fireAndForget(_load(), "ZoomableImage");
}

void ZoomableImage::handleDoubleTap(const QPointF& position) {
    _doubleTapDetails = position;
    if (_transform.isIdentity()) {
        // q → 2q − p: the tapped point stays where it is.
        _transform = QTransform(2, 0, 0, 2, -position.x(), -position.y());
    } else {
        // Anything but the identity resets, so a double tap at scale 0.8 also returns to the plain
        // view.
        _transform = QTransform();
    }
    update();
}

void ZoomableImage::zoomAbout(const QPointF& anchor, double factor) {
    // Only uniform scales and moves are ever combined here, so `m11` is the whole scale. The
    // target is clamped first and the factor derived from it: at scale 2, a factor of 1.5 asks for
    // 3, is held to 2.5, and 1.25 is applied.
    const double scale = _transform.m11();
    const double target = std::clamp(scale * factor, kMinScale, kMaxScale);
    if (scale <= 0 || qFuzzyCompare(target, scale)) return;
    const double f = target / scale;
    _transform = _transform * QTransform::fromTranslate(-anchor.x(), -anchor.y()) * QTransform::fromScale(f, f) *
                 QTransform::fromTranslate(anchor.x(), anchor.y());
    update();
}

void ZoomableImage::paintEvent(QPaintEvent* event) {
    // Unzoomed, the picture is drawn once at the view's size and then only copied.
    if (_transform.isIdentity()) {
        NetworkImageView::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setClipRect(rect());
    p.setTransform(_transform);
    drawImage(p, rect());
}

void ZoomableImage::mouseDoubleClickEvent(QMouseEvent* event) {
    handleDoubleTap(event->position());
    // Qt delivers the second press as this event, so without a drag start, moves before the
    // release do not pan.
    _dragFrom.reset();
}

void ZoomableImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) _dragFrom = event->position();
}

void ZoomableImage::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragFrom || _transform.isIdentity()) return;
    const QPointF delta = event->position() - *_dragFrom;
    _dragFrom = event->position();
    // Appended after the zoom, the move is in view pixels: dragging by 10 shifts the picture by 10
    // at any scale.
    _transform = _transform * QTransform::fromTranslate(delta.x(), delta.y());
    update();
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent*) { _dragFrom.reset(); }

void ZoomableImage::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 units, so two notches zoom by 1.21.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    zoomAbout(event->position(), std::pow(1.1, steps));
    event->accept();
}

bool ZoomableImage::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        if (native->gestureType() == Qt::ZoomNativeGesture) {
            zoomAbout(native->position(), 1.0 + native->value());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // `scaleFactor` is relative to the previous step of the pinch, so it can be multiplied
            // onto the current scale.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomAbout(mapFromGlobal(pinch->centerPoint()), pinch->scaleFactor());
            return true;
        }
    }
    return NetworkImageView::event(event);
}

QCoro::Task<> ZoomableImage::_load() {
    // The view may be destroyed while a download is awaited, so `self` is checked after each
    // `co_await` before any member is touched.
    QPointer<ZoomableImage> self(this);
    const QString address = _address;
    auto progress = [self](qint64 received, qint64 total) {
        if (self) self->progressIndicator()->setProgress(received, total);
    };
    ImageCacheManager* cache = ImageCacheManager::defaultManager();
    auto file = co_await cache->getSingleFile(address, progress);
    if (!self) co_return;
    if (file) {
        self->showFile(*file, address);
        co_return;
    }

    QString next;
    if (address.contains(QStringLiteral("OHR."))) {
        next = address;  // an image-search picture: once more, same address
    } else {
        next = backupAddress(address, AppConfig::avaliableServers());
        if (next.isEmpty()) {
            self->showAsset(fallbackAsset());
            co_return;
        }
        platform::logLine(QStringLiteral("备份线路接管:") + next);
        self->setFit(ImageFit::contain);
    }
    self->_source = next;
    self->startProgress();
    auto retried = co_await cache->getSingleFile(next, progress);
    if (!self) co_return;
    if (retried) {
        self->showFile(*retried, next);
    } else {
        self->showAsset(fallbackAsset());
    }
}

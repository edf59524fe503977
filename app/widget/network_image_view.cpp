#include "widget/network_image_view.h"

#include <QFileInfo>
#include <QPixmapCache>

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>

#include "config/theme_store.h"
#include "platform/assets/assets.h"

CircularProgress::CircularProgress(QWidget* parent) : QWidget(parent), _timer(new QTimer(this)) {
    setFixedSize(30, 30);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 8) % 360;
        update();
    });
    _timer->start();
}

void CircularProgress::setProgress(qint64 received, qint64 total) {
    _value = (total > 0 && total >= received) ? double(received) / double(total) : -1;
    if (_value < 0 && !_timer->isActive()) _timer->start();
    if (_value >= 0) _timer->stop();
    update();
}

void CircularProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ThemeColor::colorPrimary.value(), 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (_value >= 0) {
        p.drawArc(r, 90 * 16, -int(360 * 16 * _value));
    } else {
        p.drawArc(r, -_angle * 16, 100 * 16);
    }
}

NetworkImageView::NetworkImageView(QWidget* parent) : QWidget(parent), _progress(new CircularProgress(this)) {
    _progress->hide();
}

QString NetworkImageView::backupAddress(const QString& address, const QStringList& servers) {
    const QUrl url(address);
    const QString host = url.host();
    for (const QString& server : servers) {
        if (!host.isEmpty() && server.contains(host)) continue;
        const QUrl base(server);
        if (!base.isValid() || base.host().isEmpty()) continue;
        QUrl moved = url;
        moved.setScheme(base.scheme());
        moved.setHost(base.host());
        moved.setPort(base.port());
        return moved.toString();
    }
    return QString();
}

void NetworkImageView::startProgress() {
    _progress->setProgress(0, -1);
    _progress->move((width() - _progress->width()) / 2, (height() - _progress->height()) / 2);
    _progress->show();
    _progress->raise();
}

void NetworkImageView::stopProgress() { _progress->hide(); }

void NetworkImageView::showAsset(const QString& assetPath) {
    stopProgress();
    _pixmap = QPixmap(platform::Assets::path(assetPath));
    _pixmapKey.clear();
    _scaled = QPixmap();
    _source = assetPath;
    update();
    Q_EMIT settled(assetPath);
}

void NetworkImageView::showFile(const QString& path, const QString& source) {
    stopProgress();
    // Decoded pictures are kept (by file and its time stamp): a cell scrolled back into view
    // shows its picture without decoding it again.
    static const bool sized = [] {
        // Room for a few screens of decoded and scaled work pictures.
        QPixmapCache::setCacheLimit(std::max(QPixmapCache::cacheLimit(), 96 * 1024));
        return true;
    }();
    (void)sized;
    const QString key = path + QLatin1Char('@') + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
    _pixmapKey = key;
    if (!QPixmapCache::find(key, &_pixmap)) {
        _pixmap = QPixmap(path);
        if (!_pixmap.isNull()) QPixmapCache::insert(key, _pixmap);
    }
    _source = source;
    _scaled = QPixmap();
    update();
    Q_EMIT settled(source);
}

void NetworkImageView::resizeEvent(QResizeEvent*) {
    _progress->move((width() - _progress->width()) / 2, (height() - _progress->height()) / 2);
}

void NetworkImageView::drawImage(QPainter& painter, const QRectF& box) const {
    if (_pixmap.isNull()) return;
    const QSizeF img = _pixmap.deviceIndependentSize();
    QRectF source(QPointF(0, 0), img);
    QRectF target = box;
    switch (_fit) {
    case ImageFit::cover: {
        // Crop the picture to the box's proportions, centred.
        const double scale = std::max(box.width() / img.width(), box.height() / img.height());
        const QSizeF shown(box.width() / scale, box.height() / scale);
        source = QRectF(QPointF((img.width() - shown.width()) / 2, (img.height() - shown.height()) / 2), shown);
        break;
    }
    case ImageFit::contain: {
        const double scale = std::min(box.width() / img.width(), box.height() / img.height());
        const QSizeF size(img.width() * scale, img.height() * scale);
        target = QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
        break;
    }
    case ImageFit::fill:
        break;
    case ImageFit::none:
        target = QRectF(box.center() - QPointF(img.width() / 2, img.height() / 2), img);
        break;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double ratio = _pixmap.devicePixelRatio();
    painter.drawPixmap(target, _pixmap,
                       QRectF(source.topLeft() * ratio, source.size() * ratio));
}

void NetworkImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    if (_pixmap.isNull()) return;
    // Scaling is done once per size, not at every paint (grids repaint while they scroll).
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The same picture at the same size and fit is scaled once for every view that shows it.
    const QString scaledKey = _pixmapKey.isEmpty() ? QString()
                                                   : _pixmapKey + QStringLiteral("#%1x%2/%3").arg(pixels.width()).arg(pixels.height()).arg(int(_fit));
    if ((_scaled.isNull() || _scaled.size() != pixels) && !scaledKey.isEmpty()) QPixmapCache::find(scaledKey, &_scaled);
    if (_scaled.isNull() || _scaled.size() != pixels) {
        QPixmap canvas(pixels);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        drawImage(painter, rect());
        painter.end();
        _scaled = canvas;
        if (!scaledKey.isEmpty()) QPixmapCache::insert(scaledKey, _scaled);
    }
    p.drawPixmap(0, 0, _scaled);
}

#include "widget/network_image_view.h"

#include <QCache>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmapCache>
#include <QThread>
#include <QThreadPool>

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>

#include "config/theme_store.h"
#include "platform/assets/assets.h"

namespace {

// Pictures decoded straight to the size of the view showing them, by address, size and fit.
// Bounded by their bytes: a grid of a few hundred cells fits, and the least recently used go
// first. `latest` names, per address, the last size made, for a view shown again before its
// own size is made.
struct ScaledPictures {
    QCache<QString, QPixmap> pictures{96 * 1024};  // cost in KiB
    QHash<QString, QString> latest;

    static QString keyOf(const QString& source, QSize pixels, ImageFit fit) {
        return source + QStringLiteral("#%1x%2/%3").arg(pixels.width()).arg(pixels.height()).arg(int(fit));
    }
    void insert(const QString& source, const QString& key, const QPixmap& picture) {
        const qint64 kib = qint64(picture.width()) * picture.height() * 4 / 1024 + 1;
        pictures.insert(key, new QPixmap(picture), int(std::min<qint64>(kib, pictures.maxCost())));
        if (latest.size() > 4096) latest.clear();
        latest.insert(source, key);
    }
    const QPixmap* anyOf(const QString& source) {
        const auto it = latest.constFind(source);
        return it == latest.constEnd() ? nullptr : pictures.object(*it);
    }
};

ScaledPictures& scaledPictures() {
    static ScaledPictures cache;
    return cache;
}

QThreadPool& decoders() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(std::max(2, std::min(4, QThread::idealThreadCount() / 2)));
        return p;
    }();
    return *pool;
}

// The picture in `path` as it fills `pixels` by `fit`, decoded directly at the size it is
// shown (a JPEG is decoded at a fraction of its size, not decoded whole and then scaled).
QImage decodeTo(const QString& path, QSize pixels, ImageFit fit, qreal ratio) {
    QImageReader reader(path);
    const QSize whole = reader.size();
    if (!whole.isValid() || whole.isEmpty()) {
        // The format does not tell its size up front: decode it whole.
        QImage image = reader.read();
        if (image.isNull()) return image;
        return image.scaled(pixels, fit == ImageFit::contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding,
                            Qt::SmoothTransformation);
    }
    const double sx = double(pixels.width()) / whole.width(), sy = double(pixels.height()) / whole.height();
    QSize scaled;
    switch (fit) {
    case ImageFit::cover: scaled = (QSizeF(whole) * std::max(sx, sy)).toSize().expandedTo(pixels); break;
    case ImageFit::contain: scaled = (QSizeF(whole) * std::min(sx, sy)).toSize().expandedTo(QSize(1, 1)); break;
    case ImageFit::fill: scaled = pixels; break;
    case ImageFit::none: scaled = (QSizeF(whole) * ratio).toSize(); break;
    }
    if (scaled != whole) reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull()) return image;
    if (image.size() != scaled) image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.size() == pixels) return image;
    if (fit == ImageFit::cover)
        return image.copy((image.width() - pixels.width()) / 2, (image.height() - pixels.height()) / 2, pixels.width(),
                          pixels.height());
    // contain and none: centred on a transparent canvas of the view's size.
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((pixels.width() - image.width()) / 2, (pixels.height() - image.height()) / 2, image);
    painter.end();
    return canvas;
}

}  // namespace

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
    if (_decode == ImageDecode::toSize) {
        // Decoded at the view's size when it is painted (on a worker); nothing heavy here.
        _pixmap = QPixmap();
        _pixmapKey = source;
        _file = path;
        _source = source;
        _decoding.clear();
        const QPixmap* held = scaledPictures().anyOf(source);
        _scaled = held ? *held : QPixmap();
        update();
        Q_EMIT settled(source);
        return;
    }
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

bool NetworkImageView::showRemembered(const QString& source) {
    if (_decode != ImageDecode::toSize) return false;
    const QPixmap* held = scaledPictures().anyOf(source);
    if (!held) return false;
    stopProgress();
    _pixmap = QPixmap();
    _pixmapKey = source;
    _file.clear();
    _source = source;
    _decoding.clear();
    _scaled = *held;
    update();
    Q_EMIT settled(source);
    return true;
}

void NetworkImageView::_paintToSize(QPainter& p) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) return;
    const QString key = ScaledPictures::keyOf(_pixmapKey, pixels, _fit);
    if (_scaled.size() != pixels) {
        if (const QPixmap* held = scaledPictures().pictures.object(key)) _scaled = *held;
    }
    if (!_scaled.isNull() && _scaled.size() == pixels) {
        p.drawPixmap(0, 0, _scaled);
        return;
    }
    // Not made at this size yet: the picture at another size stands in, else the placeholder
    // (nothing: the cell's own background shows).
    if (!_scaled.isNull()) p.drawPixmap(rect(), _scaled);
    if (_file.isEmpty() || _decoding == key) return;
    _decoding = key;
    QPointer<NetworkImageView> self(this);
    const QString file = _file, source = _pixmapKey;
    const ImageFit fit = _fit;
    decoders().start([self, file, source, key, pixels, fit, ratio] {
        const QImage image = decodeTo(file, pixels, fit, ratio);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, source, key, image, ratio] {
                if (image.isNull()) return;  // an undecodable file stays a placeholder
                QPixmap picture = QPixmap::fromImage(image);
                picture.setDevicePixelRatio(ratio);
                scaledPictures().insert(source, key, picture);
                if (!self || self->_decoding != key) return;
                self->_decoding.clear();
                self->_scaled = picture;
                self->update();
            },
            Qt::QueuedConnection);
    });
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
    if (_decode == ImageDecode::toSize && _pixmap.isNull() && !_pixmapKey.isEmpty()) {
        _paintToSize(p);
        return;
    }
    if (_pixmap.isNull()) return;
    prepareAtSize();
    p.drawPixmap(0, 0, _scaled);
}

void NetworkImageView::prepareAtSize() {
    if (_pixmap.isNull()) return;
    // Scaling is done once per size, not at every paint (grids repaint while they scroll).
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) return;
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
}

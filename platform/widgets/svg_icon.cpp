/*
 * Rasterises an SVG file into a transparent image and can tint it with one colour. The widget and
 * the static render() share renderImage, so both apply the same tint; the widget keeps the
 * renderer that load() made, while render() parses the file on every call. Sizes are multiplied by
 * the device pixel ratio before drawing.
 */
#include "platform/widgets/svg_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "platform/log/log.h"

namespace platform {

namespace {
QImage renderImage(QSvgRenderer& renderer, const QSize& px, const QColor& color) {
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(px)));
    if (color.isValid()) {
        // SourceIn takes the colour from the fill and multiplies its alpha by that of the picture,
        // so transparent areas stay transparent and smooth edges stay smooth.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    return image;
}
}  // namespace

SvgIcon::SvgIcon(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

SvgIcon::SvgIcon(const QString& filePath, int size, QWidget* parent) : SvgIcon(parent) {
    _size = size;
    load(filePath);
}

SvgIcon::~SvgIcon() = default;

bool SvgIcon::load(const QString& filePath) {
    _path = filePath;
    _renderer = std::make_unique<QSvgRenderer>(filePath);
    if (!_renderer->isValid()) {
        logLine(QStringLiteral("SVG picture not loaded: ") + filePath);
        // Without a renderer isLoaded() is false and nothing is painted, yet _path keeps the path
        // that failed.
        _renderer.reset();
    }
    updateGeometry();
    update();
    return isLoaded();
}

bool SvgIcon::isLoaded() const { return _renderer && _renderer->isValid(); }

void SvgIcon::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    update();
}

void SvgIcon::setIconSize(int size) {
    _size = size;
    updateGeometry();
    update();
}

QSize SvgIcon::sizeHint() const { return QSize(_size, _size); }

QPixmap SvgIcon::render(const QString& filePath, const QSize& size, const QColor& color, qreal ratio) {
    QSvgRenderer renderer(filePath);
    if (!renderer.isValid()) return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(renderImage(renderer, size * ratio, color));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void SvgIcon::paintEvent(QPaintEvent*) {
    if (!isLoaded()) return;
    const qreal ratio = devicePixelRatioF();
    const int side = std::min(width(), height());
    // A side of 24 at ratio 1.5 gives a 36 pixel image, which the ratio set below maps back to 24
    // logical units.
    const QSize px(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
    QImage image = renderImage(*_renderer, px, _color);
    image.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.drawImage(QPoint((width() - side) / 2, (height() - side) / 2), image);
}

}  // namespace platform

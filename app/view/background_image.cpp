#include "view/background_image.h"

#include <QImage>
#include <QPainter>

QPixmap backgroundPicture(const QString& path, const QSize& size, bool cover) {
    struct Entry {
        QString path;
        QSize size;
        QPixmap pixmap;
    };
    static Entry entries[2];  // one for each way of scaling
    Entry& entry = entries[cover ? 0 : 1];
    if (entry.path == path && entry.size == size) return entry.pixmap;
    entry.path = path;
    entry.size = size;
    entry.pixmap = QPixmap();
    const QImage image(path);
    if (image.isNull() || size.isEmpty()) return entry.pixmap;
    QPixmap canvas(size);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize scaled = image.size();
    if (cover) {
        scaled = scaled.scaled(size, Qt::KeepAspectRatioByExpanding);
    } else if (scaled.width() > size.width() || scaled.height() > size.height()) {
        scaled = scaled.scaled(size, Qt::KeepAspectRatio);
    }
    painter.drawImage(QRect(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled), image);
    painter.end();
    entry.pixmap = canvas;
    return entry.pixmap;
}

#include "view/background_image.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QApplication>
#include <QThreadPool>
#include <algorithm>
#include <deque>

namespace {

struct Key {
    QString path;
    QDateTime modified;  // a file replaced under the same name is decoded again
    QSize size;
    bool cover = false;
    bool operator==(const Key& o) const {
        return path == o.path && modified == o.modified && size == o.size && cover == o.cover;
    }
};

struct Entry {
    Key key;
    bool ready = false;
    QImage image;    // from the worker
    QPixmap pixmap;  // made from the image on the UI thread, once
    std::vector<QPointer<QWidget>> waiting;
};

// A few sizes stay: the shell's and the theme page's, and the last window sizes.
constexpr std::size_t kKeep = 6;
std::deque<Entry>& entries() {
    static std::deque<Entry> list;
    return list;
}
int& decodes() {
    static int count = 0;
    return count;
}

// Runs on a worker: reads the file scaled while decoding (a photo is never decoded at its
// full size) and places it in a canvas of `size`.
QImage decode(const Key& key) {
    QImageReader reader(key.path);
    reader.setAutoTransform(true);
    QSize source = reader.size();
    if (!source.isValid()) {
        const QImage whole = reader.read();
        if (whole.isNull()) return QImage();
        source = whole.size();
        reader.setFileName(key.path);
    }
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize shown = turned ? source.transposed() : source;
    QSize scaled = shown;
    if (key.cover) {
        scaled = shown.scaled(key.size, Qt::KeepAspectRatioByExpanding);
    } else if (shown.width() > key.size.width() || shown.height() > key.size.height()) {
        scaled = shown.scaled(key.size, Qt::KeepAspectRatio);
    }
    reader.setScaledSize(turned ? scaled.transposed() : scaled);
    const QImage image = reader.read();
    if (image.isNull()) return QImage();
    QImage canvas(key.size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target(QPoint((key.size.width() - scaled.width()) / 2, (key.size.height() - scaled.height()) / 2), scaled);
    painter.drawImage(target, image);
    painter.end();
    return canvas;
}

void finished(const Key& key, const QImage& image) {
    for (Entry& e : entries()) {
        if (!(e.key == key) || e.ready) continue;
        e.ready = true;
        e.image = image;
        for (const QPointer<QWidget>& w : e.waiting)
            if (w) w->update();
        e.waiting.clear();
        return;
    }
}

}  // namespace

QPixmap backgroundPicture(const QString& path, const QSize& size, bool cover, QWidget* requester) {
    if (path.isEmpty() || size.isEmpty()) return QPixmap();
    const Key key{path, QFileInfo(path).lastModified(), size, cover};
    auto& list = entries();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!(it->key == key)) continue;
        if (!it->ready) {
            if (requester && std::find(it->waiting.begin(), it->waiting.end(), requester) == it->waiting.end())
                it->waiting.emplace_back(requester);
            return QPixmap();
        }
        if (it->pixmap.isNull() && !it->image.isNull()) {
            it->pixmap = QPixmap::fromImage(std::move(it->image));
            it->image = QImage();
        }
        return it->pixmap;
    }
    Entry entry;
    entry.key = key;
    if (requester) entry.waiting.emplace_back(requester);
    list.push_front(std::move(entry));
    while (list.size() > kKeep) list.pop_back();
    ++decodes();
    QObject* context = qApp;
    // Started here, reported back on the UI thread.
    QThreadPool::globalInstance()->start([key, context] {
        const QImage image = decode(key);
        QMetaObject::invokeMethod(context, [key, image] { finished(key, image); }, Qt::QueuedConnection);
    });
    return QPixmap();
}

int backgroundPictureDecodes() { return decodes(); }

/*
 * Lets the user choose a rectangle of a picture and saves that part as a PNG. CropFrameView keeps
 * the crop in picture pixels and converts to view pixels when it paints or reads the mouse, so
 * resizing the view leaves the crop as it is. ImageCropper puts buttons around that view and cuts
 * the crop out of its own copy of the picture. cropFile ties it together: read on a worker, show
 * the cropper, wait for `done`, then write on a worker.
 */
#include "platform/widgets/image_cropper.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <QThread>
#include <cmath>

#include "platform/dialog/dialog_service.h"
#include "platform/navigator/route_result.h"

namespace platform {

namespace {

// Runs `work` on a thread of its own and completes with its result; the interface thread
// goes on meanwhile.
template <typename T>
QCoro::Task<T> onWorker(const std::function<T()>& work) {
    // Shared by this coroutine and the thread's function, so the result has a home for as long as
    // either of them needs it.
    auto result = std::make_shared<T>();
    QThread* thread = QThread::create([work, result] { *result = work(); });
    // Connected before the thread starts, so that its end cannot be missed; the thread object
    // lives on this thread, so the completion runs here.
    RouteResult done;
    QObject::connect(thread, &QThread::finished, thread, [thread, done] {
        done.complete();
        thread->deleteLater();
    });
    thread->start();
    // The thread finishes after `work` has returned, so by the time this resumes the result is
    // written and the thread no longer touches it.
    co_await done.wait();
    co_return std::move(*result);
}

constexpr int kMinSide = 16;     // picture pixels
constexpr double kCornerGrab = 28;  // view pixels
}  // namespace

CropFrameView::CropFrameView(QImage image, QWidget* parent) : QWidget(parent), _image(std::move(image)) {
    setMouseTracking(true);
    setMinimumSize(200, 200);
    _crop = largestCentred(_image.size(), aspectOf(_preset, _image.size()));
}

std::optional<double> CropFrameView::aspectOf(CropPreset preset, QSize size) {
    switch (preset) {
        case CropPreset::square: return 1.0;
        case CropPreset::ratio3x2: return 3.0 / 2.0;
        case CropPreset::original:
            // A picture without height has no ratio; returning none avoids the division by zero.
            return size.height() > 0 ? std::optional<double>(double(size.width()) / size.height()) : std::nullopt;
        case CropPreset::ratio4x3: return 4.0 / 3.0;
        case CropPreset::ratio16x9: return 16.0 / 9.0;
        case CropPreset::free: return std::nullopt;
    }
    return std::nullopt;
}

QRect CropFrameView::largestCentred(QSize size, std::optional<double> aspect) {
    if (size.isEmpty()) return {};
    if (!aspect || *aspect <= 0) return QRect(QPoint(0, 0), size);
    // Tries the full width first and falls back to the full height when that is too tall. For
    // 400x300 at 1:1 the height would be 400, so it becomes 300x300 at (50, 0); at 16:9 a
    // 1600x1200 picture keeps its width and gives 1600x900 at (0, 150).
    int w = size.width();
    int h = int(std::lround(w / *aspect));
    if (h > size.height()) {
        h = size.height();
        w = int(std::lround(h * *aspect));
    }
    // Rounding can bring a side of a very narrow picture to 0 or just past the edge; the clamps
    // keep at least one pixel and stay inside the picture.
    w = std::clamp(w, 1, size.width());
    h = std::clamp(h, 1, size.height());
    return QRect((size.width() - w) / 2, (size.height() - h) / 2, w, h);
}

void CropFrameView::setPreset(CropPreset preset) {
    _preset = preset;
    _crop = largestCentred(_image.size(), aspectOf(preset, _image.size()));
    update();
}

void CropFrameView::setCropRect(const QRect& rect) {
    // Clipped to the picture but not fitted to the preset's aspect. A rectangle wholly outside the
    // picture leaves an empty crop.
    _crop = rect.intersected(QRect(QPoint(0, 0), _image.size()));
    update();
}

QRectF CropFrameView::_shown() const {
    if (_image.isNull()) return {};
    // Leaves 8 view pixels free on both sides. A 1000x500 picture in a 416x316 view has 400x300 to
    // fill, so it is drawn 400x200 at (8, 58), a scale of 0.4.
    QSizeF s = QSizeF(_image.size()).scaled(QSizeF(size()) - QSizeF(16, 16), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void CropFrameView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x21, 0x21, 0x21));
    const QRectF shown = _shown();
    if (shown.isEmpty()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(shown, _image);
    const double k = shown.width() / _image.width();
    const QRectF frame(shown.topLeft() + QPointF(_crop.x() * k, _crop.y() * k), QSizeF(_crop.width() * k, _crop.height() * k));
    // A painter path fills by the odd-even rule unless told otherwise, so the inner rectangle
    // becomes a hole and just the part outside the crop is darkened.
    QPainterPath outside;
    outside.addRect(shown);
    outside.addRect(frame);
    p.fillPath(outside, QColor(0, 0, 0, 140));
    p.setPen(QPen(Qt::white, 2));
    p.drawRect(frame);
    p.setPen(QPen(QColor(255, 255, 255, 110), 1));
    for (int i = 1; i < 3; ++i) {
        p.drawLine(QPointF(frame.left() + frame.width() * i / 3, frame.top()), QPointF(frame.left() + frame.width() * i / 3, frame.bottom()));
        p.drawLine(QPointF(frame.left(), frame.top() + frame.height() * i / 3), QPointF(frame.right(), frame.top() + frame.height() * i / 3));
    }
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(frame.bottomRight() - QPointF(10, 10), QSizeF(12, 12)));
}

void CropFrameView::mousePressEvent(QMouseEvent* event) {
    const QRectF shown = _shown();
    if (shown.isEmpty()) return;
    const double k = shown.width() / _image.width();
    const QRectF frame(shown.topLeft() + QPointF(_crop.x() * k, _crop.y() * k), QSizeF(_crop.width() * k, _crop.height() * k));
    _pressAt = event->position();
    _pressCrop = _crop;
    // The corner is tested before the inside, because its grab circle overlaps the frame; the
    // other way round, a press just inside the corner would move the frame instead of resizing it.
    if (QLineF(_pressAt, frame.bottomRight()).length() <= kCornerGrab)
        _drag = Drag::resize;
    else if (frame.contains(_pressAt))
        _drag = Drag::move;
    else
        _drag = Drag::none;
}

void CropFrameView::mouseMoveEvent(QMouseEvent* event) {
    if (_drag == Drag::none) return;
    const QRectF shown = _shown();
    const double k = shown.width() / _image.width();
    // Measured from the press and applied to the crop as it was then, so rounding to whole pixels
    // does not add up over many move events. Dividing by the scale turns view pixels into picture
    // pixels: 40 at a scale of 0.4 is 100.
    const QPointF delta = (event->position() - _pressAt) / k;
    const QRect bounds(QPoint(0, 0), _image.size());
    QRect next = _pressCrop;
    if (_drag == Drag::move) {
        // The size stays fixed while moving; the frame stops at the picture's edges.
        next.moveTo(std::clamp(int(_pressCrop.x() + delta.x()), 0, bounds.width() - next.width()),
                    std::clamp(int(_pressCrop.y() + delta.y()), 0, bounds.height() - next.height()));
    } else {
        int w = std::clamp(int(_pressCrop.width() + delta.x()), kMinSide, bounds.width() - next.x());
        int h = std::clamp(int(_pressCrop.height() + delta.y()), kMinSide, bounds.height() - next.y());
        // With an aspect the width leads and the height follows from it, so the vertical part of
        // the drag has no effect. If the height passes the lower edge, it is cut there and the
        // width is derived back. In a 400x300 picture with a square at (50, 0), a width of 350
        // asks for a height of 350, which is cut to 300 and gives 300x300.
        if (const auto aspect = aspectOf(_preset, _image.size())) {
            h = int(std::lround(w / *aspect));
            if (next.y() + h > bounds.height()) {
                h = bounds.height() - next.y();
                w = int(std::lround(h * *aspect));
            }
        }
        next.setSize(QSize(std::max(1, w), std::max(1, h)));
    }
    _crop = next;
    update();
}

void CropFrameView::mouseReleaseEvent(QMouseEvent*) { _drag = Drag::none; }

// _frame is declared before _image and so is initialised first: the view takes its copy of `image`
// before the move empties it. Reordering the two members would hand the view an empty picture.
ImageCropper::ImageCropper(QImage image, const QString& title, CropPreset start, QWidget* parent)
    : QWidget(parent), _frame(new CropFrameView(image)), _image(std::move(image)) {
    setObjectName(QStringLiteral("imageCropper"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#imageCropper { background: #212121; } QLabel { color: white; }"
                                 "QPushButton { color: white; background: transparent; border: 1px solid #616161;"
                                 " border-radius: 12px; padding: 4px 10px; }"
                                 "QPushButton:checked { background: white; color: #212121; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(12, 0, 12, 0);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cropCancel"));
    auto* heading = new QLabel(title, this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: white;"));
    auto* ok = new QPushButton(QStringLiteral("完成"), this);
    ok->setObjectName(QStringLiteral("cropDone"));
    top->addWidget(cancel);
    top->addWidget(heading, 1);
    top->addWidget(ok);
    column->addLayout(top);
    // The view was created without a parent; adding it to this widget's layout makes the cropper
    // its parent and owner.
    column->addWidget(_frame, 1);
    auto* presets = new QHBoxLayout();
    presets->setContentsMargins(8, 0, 8, 0);
    const QList<QPair<CropPreset, QString>> list{{CropPreset::square, QStringLiteral("1:1")},
                                                 {CropPreset::ratio3x2, QStringLiteral("3:2")},
                                                 {CropPreset::original, QStringLiteral("原图")},
                                                 {CropPreset::ratio4x3, QStringLiteral("4:3")},
                                                 {CropPreset::ratio16x9, QStringLiteral("16:9")},
                                                 {CropPreset::free, QStringLiteral("自由")}};
    QList<QPushButton*> buttons;
    for (const auto& [preset, label] : list) {
        auto* b = new QPushButton(label, this);
        b->setCheckable(true);
        b->setChecked(preset == start);
        buttons.append(b);
        connect(b, &QPushButton::clicked, this, [this, b, buttons, preset = preset]() mutable {
            // Makes the presets exclusive. A click on the preset that is already on would switch
            // it off, so the loop also checks the clicked button again. Cancel and Done are not
            // checkable and are passed over.
            for (QPushButton* other : findChildren<QPushButton*>())
                if (other->isCheckable()) other->setChecked(other == b);
            _frame->setPreset(preset);
        });
        presets->addWidget(b);
    }
    column->addLayout(presets);
    // The view starts with the preset `original`; this brings it in line with the button checked
    // above.
    _frame->setPreset(start);
    connect(cancel, &QPushButton::clicked, this, [this] { Q_EMIT done(false); });
    connect(ok, &QPushButton::clicked, this, [this] { Q_EMIT done(true); });
}

QImage ImageCropper::result() const { return _image.copy(_frame->cropRect()); }

QCoro::Task<std::optional<QString>> ImageCropper::cropFile(QString path, QString title, QString folder) {
    // Reading and writing the picture happen on a worker.
    // The work is a named local: a temporary inside co_await is destroyed twice by g++ 12.
    const std::function<QImage()> read = [path] {
        QImageReader reader(path);
        // Applies the orientation stored in the file, so the crop is chosen on, and cut from, the
        // upright picture.
        reader.setAutoTransform(true);
        return reader.read();
    };
    const QImage image = co_await onWorker<QImage>(read);
    // An unreadable file ends here, before a dialog is shown.
    if (image.isNull()) co_return std::nullopt;
    auto& dialogs = DialogService::instance();
    auto* cropper = new ImageCropper(image, title, CropPreset::original);
    // Takes the host's size at this moment, so the cropper covers it.
    if (QWidget* host = dialogs.host()) cropper->setFixedSize(host->size());
    QPointer<ImageCropper> guard(cropper);
    // Starts as false, so a dialog that closes without `done` counts as cancelled.
    bool accepted = false;
    QImage cropped;
    // Both locals live in the coroutine's frame, which stays alive while it waits for the dialog
    // below, so the references hold. With the cropper as context, the connection ends with it.
    QObject::connect(cropper, &ImageCropper::done, cropper, [&accepted, &cropped, cropper](bool ok) {
        accepted = ok;
        // The crop is taken before the dialog is dismissed, because the cropper is not to be used
        // once the wait is over.
        if (ok) cropped = cropper->result();
        DialogService::instance().dismissContent(cropper, ok);
    });
    co_await dialogs.show(cropper, DialogOptions().maskDismiss(false));
    if (!accepted || cropped.isNull()) co_return std::nullopt;
    const std::function<std::optional<QString>()> write = [cropped, folder]() -> std::optional<QString> {
        // Creates missing parent folders too. If that fails, opening the file below fails and the
        // answer is none.
        QDir().mkpath(folder);
        QTemporaryFile file(folder + QStringLiteral("/crop-XXXXXX.png"));
        // Without this the file would be deleted when `file` goes out of scope, and the returned
        // path would lead nowhere.
        file.setAutoRemove(false);
        if (!file.open() || !cropped.save(&file, "PNG")) {
            // Auto-removal is off, so a half-written picture has to be deleted by hand.
            file.remove();
            return std::nullopt;
        }
        return file.fileName();
    };
    const std::optional<QString> written = co_await onWorker<std::optional<QString>>(write);
    co_return written;
}

}  // namespace platform

#pragma once
// An in-app picture cropper: the picture fitted into the view with a crop frame over it, a
// row of aspect presets (square, 3:2, the picture's own ratio, 4:3, 16:9, free), and Cancel
// and Done. The frame is moved by dragging inside it and resized by dragging its lower-right
// corner; with a preset other than free it keeps that preset's aspect.
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

class QPushButton;

namespace platform {

enum class CropPreset { square, ratio3x2, original, ratio4x3, ratio16x9, free };

class FERROLUX_PLATFORM_EXPORT CropFrameView : public QWidget {
    Q_OBJECT
public:
    explicit CropFrameView(QImage image, QWidget* parent = nullptr);

    // Width over height of a preset for a picture of `size`; none for the free preset.
    static std::optional<double> aspectOf(CropPreset preset, QSize size);
    // The largest rectangle of `aspect` centred inside `size` (all of it without an aspect).
    static QRect largestCentred(QSize size, std::optional<double> aspect);

    void setPreset(CropPreset preset);
    CropPreset preset() const { return _preset; }
    // The frame in picture pixels.
    QRect cropRect() const { return _crop; }
    void setCropRect(const QRect& rect);
    QSize sizeHint() const override { return QSize(360, 480); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF _shown() const;  // where the picture is drawn
    QImage _image;
    CropPreset _preset = CropPreset::original;
    QRect _crop;
    enum class Drag { none, move, resize } _drag = Drag::none;
    QPointF _pressAt;
    QRect _pressCrop;
};

class FERROLUX_PLATFORM_EXPORT ImageCropper : public QWidget {
    Q_OBJECT
public:
    ImageCropper(QImage image, const QString& title, CropPreset start, QWidget* parent = nullptr);
    CropFrameView* frame() const { return _frame; }
    // The cropped picture.
    QImage result() const;

    // Shows a cropper for the picture file over the application (through the dialog service)
    // and writes the crop as a PNG into a new file of `folder`. Its path, or none when the
    // pupil cancels or the picture cannot be read or written.
    static QCoro::Task<std::optional<QString>> cropFile(QString path, QString title, QString folder);

Q_SIGNALS:
    void done(bool accepted);

private:
    CropFrameView* _frame;
    QImage _image;
};

}  // namespace platform

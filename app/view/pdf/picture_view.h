#pragma once
// A picture shown whole inside the view and zoomable from half to eight times: the wheel and a
// pinch zoom about the pointer, a drag pans it. A press that stays put is a tap: it is reported
// when held a moment or released, and a press that becomes a drag is none.
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <optional>

#include "app_export.h"

class APP_EXPORT PictureView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 8.0;
    // One wheel notch zooms by this factor.
    static constexpr double kWheelStep = 1.25;
    // A press is a tap once held this long without moving further than the slop.
    static constexpr int kTapHoldMs = 100;
    static constexpr int kTapSlop = 6;

    explicit PictureView(QImage picture, QWidget* parent = nullptr);

    bool hasPicture() const { return !_picture.isNull(); }
    double scale() const { return _scale; }
    // Zooms by `factor` keeping the view point `anchor` where it is, within the limits.
    void zoomAbout(const QPointF& anchor, double factor);
    // Where a point of the picture (in its own pixels) is shown in the view now.
    QPointF viewPointOf(const QPointF& picturePoint) const;

Q_SIGNALS:
    // A tap at this view position (where it was pressed), cut to whole pixels.
    void tapDown(QPoint position);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF _fitted() const;  // the picture fitted inside the view, before zooming
    void _keepInside();
    void _reportTap();

    QImage _picture;
    double _scale = 1.0;
    QPointF _offset;  // a view point p is drawn at p * scale + offset
    std::optional<QPointF> _dragFrom;
    std::optional<QPointF> _pressedAt;  // a press that may still be a tap
    class QTimer* _tapTimer;
};

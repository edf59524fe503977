#pragma once
// The reader's background picture that can be zoomed: a double click zooms 2× about the
// clicked point (and back), the wheel and a pinch zoom about the pointer, a drag pans.
#include <QTransform>
#include <optional>

#include <qcoro/qcorotask.h>

#include "widget/network_image_view.h"

class APP_EXPORT ZoomableImage : public NetworkImageView {
    Q_OBJECT
public:
    explicit ZoomableImage(const std::optional<QString>& url = std::nullopt, ImageFit fit = ImageFit::cover,
                           std::optional<double> width = std::nullopt, std::optional<double> height = std::nullopt,
                           QWidget* parent = nullptr);

    QString address() const { return _address; }
    // Maps a point of the untransformed view to where it is drawn now.
    const QTransform& transformation() const { return _transform; }
    QPointF doubleTapPosition() const { return _doubleTapDetails; }

    // The double-tap rule, also reachable without an event.
    void handleDoubleTap(const QPointF& position);
    // Zooms by `factor` keeping `anchor` in place (scale kept within 0.8–2.5).
    void zoomAbout(const QPointF& anchor, double factor);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    QCoro::Task<> _load();
    QString _address;
    QTransform _transform;
    QPointF _doubleTapDetails;
    std::optional<QPointF> _dragFrom;
};

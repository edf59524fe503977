/*
 * Draws a "thinking" indicator: a head icon followed by three dots, all pulsing in the theme's
 * primary colour. An animation passed in from outside supplies a value `v`; each change repaints
 * the view, which turns `v` into opacities through `iconOpacity` and `dotOpacity`, both shaped by
 * `easeInOut`.
 */
#include "widgets/common_widgets.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <cmath>

#include "config/theme_store.h"

namespace {

// `fmod` keeps the sign of its input, so -0.4 is lifted to 0.6; the phases stay in a 0 to 1 cycle.
double positiveMod1(double x) {
    const double r = std::fmod(x, 1.0);
    return r < 0 ? r + 1.0 : r;
}

// The head-with-thoughts icon, drawn in a 24 × 24 box.
QPainterPath headIcon() {
    QPainterPath head;
    head.moveTo(13, 3);
    head.cubicTo(8.6, 3, 5.3, 6.3, 5.3, 10.4);
    head.cubicTo(5.3, 12.6, 6.3, 14.5, 7.8, 15.8);
    head.lineTo(7.8, 21);
    head.lineTo(14.5, 21);
    head.lineTo(14.5, 18.3);
    head.lineTo(16.7, 18.3);
    head.cubicTo(17.8, 18.3, 18.7, 17.4, 18.7, 16.3);
    head.lineTo(18.7, 13.6);
    head.lineTo(20.5, 13.6);
    head.lineTo(18.4, 9.4);
    head.cubicTo(17.9, 5.8, 15.6, 3, 13, 3);
    head.closeSubpath();
    // A thought inside the head: a small gear-like ring.
    QPainterPath thought;
    thought.addEllipse(QPointF(12.6, 10.2), 2.6, 2.6);
    QPainterPath hole;
    hole.addEllipse(QPointF(12.6, 10.2), 1.1, 1.1);
    // Only the ring is cut out of the head; its centre stays filled.
    return head.subtracted(thought.subtracted(hole));
}

class ThinkingView : public QWidget {
public:
    ThinkingView(QVariantAnimation* controller, QWidget* parent) : QWidget(parent), _controller(controller) {
        // 80 wide: the icon, a gap of 16, three dots of 8 and two gaps of 4. The dots therefore
        // start at x = 48, 60 and 72.
        setFixedSize(32 + 16 + 3 * 8 + 2 * 4, 32);
        setAttribute(Qt::WA_TranslucentBackground);
        if (controller) connect(controller, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The animation is not owned; without one, or once it is destroyed, the view is painted as
        // at 0.
        const double v = _controller ? _controller->currentValue().toDouble() : 0.0;
        QColor color = ThemeColor::colorPrimary.value();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);

        QColor iconColor = color;
        iconColor.setAlphaF(float(color.alphaF() * CommonWidgets::iconOpacity(v)));
        p.save();
        p.scale(32.0 / 24.0, 32.0 / 24.0);
        p.fillPath(headIcon(), iconColor);
        p.restore();

        for (int i = 0; i < 3; ++i) {
            QColor dot = color;
            dot.setAlphaF(float(color.alphaF() * CommonWidgets::dotOpacity(v, i)));
            p.setBrush(dot);
            p.drawEllipse(QRectF(32 + 16 + i * 12, 12, 8, 8));
        }
    }

private:
    QPointer<QVariantAnimation> _controller;
};

}  // namespace

double CommonWidgets::easeInOut(double t) {
    // The standard ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// Rises from 0.65 to 1 three times as `v` goes from 0 to 1, dropping back at each wrap.
double CommonWidgets::iconOpacity(double v) { return 0.3 + 0.7 * (0.5 + 0.5 * easeInOut(positiveMod1(3 * v))); }

// Each dot trails the one before by 0.2 and follows a triangle wave between 0.3 and 1. At `v` = 0,
// dot 1 has phase 0.8, giving `t` = 0.4; the dots peak at `v` = 0.5, 0.7 and 0.9.
double CommonWidgets::dotOpacity(double v, int i) {
    const double p = positiveMod1(v - 0.2 * i);
    const double t = p < 0.5 ? 2 * p : 2 * (1 - p);
    return 0.3 + 0.7 * easeInOut(t);
}

QWidget* CommonWidgets::buildThinkingAnimation(QVariantAnimation* controller, QWidget* parent) {
    return new ThinkingView(controller, parent);
}

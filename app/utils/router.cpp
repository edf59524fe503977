#include "utils/router.h"

#include "view/main_page.h"

platform::RouteOptions BottomSliderTopRoute::options() {
    platform::RouteOptions o;
    o.transition = platform::RouteTransition::SlideUp;
    o.durationMs = 500;
    // The standard "ease" curve: cubic Bézier through (0.25, 0.1) and (0.25, 1).
    QEasingCurve ease(QEasingCurve::BezierSpline);
    ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    o.curve = ease;
    o.name = QStringLiteral("BottomSliderTopRoute");
    return o;
}

QCoro::Task<QVariant> BottomSliderTopRoute::pushAndRemoveAll(platform::Navigator* navigator) {
    if (!navigator) navigator = platform::Navigator::global();
    if (!navigator) co_return QVariant();
    co_return co_await navigator->pushAndRemoveUntil(new MainPage, nullptr, options());
}

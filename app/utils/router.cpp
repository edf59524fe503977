/*
 * Keeps one process-wide page factory and uses it to replace the whole page stack with a freshly
 * made main page. The push runs only once a navigator and a factory are both found; otherwise the
 * caller gets an invalid QVariant.
 */
#include "utils/router.h"

#include "platform/log/log.h"

namespace {
std::function<QWidget*()>& mainPageFactory() {
    static std::function<QWidget*()> make;
    return make;
}
}  // namespace

// A later call replaces the earlier factory, and an empty function counts as none registered.
void BottomSliderTopRoute::setMainPageFactory(std::function<QWidget*()> make) { mainPageFactory() = std::move(make); }

platform::RouteOptions BottomSliderTopRoute::options() {
    platform::RouteOptions o;
    o.transition = platform::RouteTransition::SlideUp;
    o.durationMs = 500;
    // The standard "ease" curve: cubic Bézier through (0.25, 0.1) and (0.25, 1).
    QEasingCurve ease(QEasingCurve::BezierSpline);
    // Qt needs the last point of the curve to be (1, 1).
    ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    o.curve = ease;
    o.name = QStringLiteral("BottomSliderTopRoute");
    return o;
}

QCoro::Task<QVariant> BottomSliderTopRoute::pushAndRemoveAll(platform::Navigator* navigator) {
    if (!navigator) navigator = platform::Navigator::global();
    if (!navigator) co_return QVariant();
    if (!mainPageFactory()) {
        platform::logLine(QStringLiteral("BottomSliderTopRoute: no main page registered"));
        co_return QVariant();
    }
    co_return co_await navigator->pushAndRemoveUntil(mainPageFactory()(), nullptr, options());
}

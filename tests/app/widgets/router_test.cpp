// The route back to the main page.
#include <gtest/gtest.h>

#include <QTest>

#include "main.h"
#include "platform/async/async.h"
#include "platform/navigator/navigator.h"
#include "support/test_env.h"
#include "utils/router.h"
#include "view/main_page.h"

namespace {

TEST(BottomSliderTopRoute, SlidesUpOverHalfASecondAndBecomesTheOnlyPage) {
    registerPageFactories();  // as the root view does
    const auto options = BottomSliderTopRoute::options();
    EXPECT_EQ(options.transition, platform::RouteTransition::SlideUp);
    EXPECT_EQ(options.durationMs, 500);
    // The "ease" curve starts faster than linear and ends at 1.
    EXPECT_GT(options.curve.valueForProgress(0.25), 0.25);
    EXPECT_NEAR(options.curve.valueForProgress(1.0), 1.0, 1e-6);

    platform::Navigator navigator;
    navigator.resize(400, 600);
    navigator.show();
    platform::RouteOptions instant;
    instant.transition = platform::RouteTransition::None;
    navigator.open(new QWidget, instant);
    navigator.open(new QWidget, instant);
    ASSERT_EQ(navigator.depth(), 2);
    platform::fireAndForget([](platform::Navigator* nav) -> QCoro::Task<> {
        co_await BottomSliderTopRoute::pushAndRemoveAll(nav);
    }(&navigator));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return navigator.depth() == 1 && !navigator.isAnimating(); }, 15000));
    EXPECT_NE(qobject_cast<MainPage*>(navigator.top()), nullptr);
}

}  // namespace

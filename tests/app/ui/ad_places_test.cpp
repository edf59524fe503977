// The ad places of a build without ads: a guarded action runs at once, banners take no room.
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QLabel>

#include "ad/anchored_ad.h"
#include "ad/inline_adaptive.h"
#include "ad/interstitial_ad_tools.h"

namespace {

// Without an ad, `show` reports through `onInterAdsFail`, so counting those calls counts how often
// the guarded action ran.
struct CountingDelegate : InterAdsDelegate {
    int runs = 0;
    void onInterAdsFail() override { ++runs; }
};

// The counts are read straight after each `show` with no event loop in between, so a delayed
// callback would fail here. Two shows for `a` and one for `b` must give 2 and 1, which also proves
// that `b`'s show does not call `a` again.
TEST(AdPlaces, AGuardedActionRunsOncePerShowBeforeShowReturns) {
    auto& tools = InterstitialAdTools::getInstance();
    EXPECT_FALSE(tools.isAdLoaded());
    CountingDelegate a, b;
    tools.show(&a);
    EXPECT_EQ(a.runs, 1);
    tools.show(&a);
    tools.show(&b);
    EXPECT_EQ(a.runs, 2);
    EXPECT_EQ(b.runs, 1);
    EXPECT_EQ(tools.delegate(), &b);
    EXPECT_FALSE(tools.isAdLoaded());
    tools.show(nullptr);  // nothing to run, nothing fails
}

TEST(AdPlaces, BannersLeaveNoGap) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* above = new QLabel(QStringLiteral("above"));
    above->setFixedHeight(40);
    auto* below = new QLabel(QStringLiteral("below"));
    below->setFixedHeight(40);
    column->addWidget(above);
    column->addWidget(new AnchoredAdaptiveExample([](bool) { ADD_FAILURE() << "the banner never reports"; }));
    column->addWidget(new InlineAdaptiveExample(&page));
    column->addWidget(below);
    // The stretch takes up the spare height of the 400 pixel page, so the layout has no reason to
    // spread the rows apart.
    column->addStretch();
    page.resize(300, 400);
    page.show();
    // Forces the geometry to be computed now, without waiting for events. With margins and spacing
    // at zero, `below` must start at y = 40, and a banner even one pixel high would move it to 41.
    page.layout()->activate();
    EXPECT_EQ(below->y(), above->height());
}

}  // namespace

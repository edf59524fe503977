#include <gtest/gtest.h>

#include "host/window_placement.h"

namespace {

struct PlacementCase {
    double scale;
    QRect device;  // outer rectangle in device pixels
};

class PlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, ScalesOriginAndSizeTruncatingTowardZero) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(ScaleWindowPlacement(QPoint(10, 10), QSize(1280, 720), 96.0 * c.scale), c.device);
}

TEST_P(PlacementTest, QtCoordinatesStayLogicalSoTheScaleIsAppliedOnce) {
    // Qt multiplies by the device-pixel ratio itself: what we hand it must be the logical
    // placement, which Qt then turns into exactly the device rectangle above.
    const PlacementCase& c = GetParam();
    const QRect logical = PlacementInQtCoordinates(QPoint(10, 10), QSize(1280, 720), c.scale);
    EXPECT_EQ(logical.size(), QSize(1280, 720));
    EXPECT_NEAR(logical.width() * c.scale, c.device.width(), 0.5);
    EXPECT_NEAR(logical.height() * c.scale, c.device.height(), 0.5);
    EXPECT_LE(std::abs(logical.x() * c.scale - c.device.x()), c.scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, PlacementTest,
                         testing::Values(PlacementCase{1.0, QRect(10, 10, 1280, 720)},
                                         PlacementCase{1.25, QRect(12, 12, 1600, 900)},
                                         PlacementCase{1.5, QRect(15, 15, 1920, 1080)},
                                         PlacementCase{1.75, QRect(17, 17, 2240, 1260)}));

TEST(Placement, NonPositiveRatioIsTakenAsOne) {
    EXPECT_EQ(PlacementInQtCoordinates(QPoint(10, 10), QSize(1280, 720), 0.0), QRect(10, 10, 1280, 720));
}

}  // namespace

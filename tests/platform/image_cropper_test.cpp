// The cropper's presets give frames of their aspect inside the picture, and what it crops is
// the frame's part of the picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <cmath>

#include "platform/widgets/image_cropper.h"

using platform::CropFrameView;
using platform::CropPreset;

// The largest frame of the aspect is taken, its size rounded and its offset cut down to a whole
// pixel. For 3:2 in 400x400 the height is 400 × 2 / 3 = 266.7, so 267, and the top is (400 - 267)
// / 2 = 66.5, so 66.
TEST(ImageCropper, PresetsGiveTheirAspectCentredInsideThePicture) {
    struct Case {
        CropPreset preset;
        QSize picture;
        QRect expected;
    } cases[] = {
        {CropPreset::square, {400, 300}, {50, 0, 300, 300}},
        {CropPreset::square, {300, 400}, {0, 50, 300, 300}},
        {CropPreset::ratio3x2, {400, 400}, {0, 66, 400, 267}},
        {CropPreset::ratio4x3, {1000, 500}, {166, 0, 667, 500}},
        {CropPreset::ratio16x9, {1920, 1440}, {0, 180, 1920, 1080}},
        {CropPreset::original, {640, 480}, {0, 0, 640, 480}},
        {CropPreset::free, {640, 480}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        // A new view per case keeps one preset's frame from influencing the next.
        CropFrameView view(QImage(c.picture, QImage::Format_RGB32));
        view.setPreset(c.preset);
        EXPECT_EQ(view.cropRect(), c.expected) << int(c.preset) << " on " << c.picture.width() << "x" << c.picture.height();
    }
}

TEST(ImageCropper, ResizingKeepsTheAspectAndTheFrameInsideThePicture) {
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::white);
    CropFrameView view(picture);
    view.resize(416, 316);  // the picture is shown at half size, 8 px in from each edge
    view.show();
    view.setPreset(CropPreset::ratio16x9);
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        // Built by hand so that the move carries the held left button, as a real drag does. Only
        // the local position is filled in.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    };
    // Gives the frame's lower-right corner in view coordinates. QRect::right() is left + width -
    // 1, hence the + 1; then the half scale and the 8 px margin apply. A right edge at 800 becomes
    // 8 + 400 = 408.
    auto corner = [&] {
        const QRect r = view.cropRect();
        return QPoint(8 + (r.right() + 1) / 2, 8 + (r.bottom() + 1) / 2);
    };
    // Shrink by the corner (100 view pixels = 200 picture pixels narrower)...
    drag(corner(), corner() - QPoint(100, 20));
    // The 16:9 frame starts 800 wide, and 800 - 200 leaves 600. The 20 px upward are less than the
    // aspect needs, so the width decides and the height follows.
    EXPECT_EQ(view.cropRect().width(), 600);
    EXPECT_NEAR(double(view.cropRect().width()) / view.cropRect().height(), 16.0 / 9.0, 0.01);
    // ...then move it far past the lower-right edge and grow it past the picture.
    const QPoint inside = view.cropRect().center() / 2 + QPoint(8, 8);
    drag(inside, inside + QPoint(400, 400));
    // The corner is asked for again because the move has shifted the frame.
    drag(corner(), corner() + QPoint(300, 300));
    const QRect after = view.cropRect();
    EXPECT_TRUE(QRect(0, 0, 800, 600).contains(after)) << after.x() << "," << after.y() << " " << after.width() << "x" << after.height();
    // The tolerance allows for sides rounded to whole pixels.
    EXPECT_NEAR(double(after.width()) / after.height(), 16.0 / 9.0, 0.02);
}

TEST(ImageCropper, TheResultIsTheFramedPart) {
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The columns 150 to 199 are red and the rest stays blue.
    for (int y = 0; y < 100; ++y)
        for (int x = 150; x < 200; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
    platform::ImageCropper cropper(picture, QStringLiteral("图片裁剪"), CropPreset::original);
    // The wanted frame is 50x100, while the original preset stands for the picture's 2:1, so the
    // aspect is released first.
    cropper.frame()->setPreset(CropPreset::free);
    cropper.frame()->setCropRect(QRect(150, 0, 50, 100));
    const QImage out = cropper.result();
    ASSERT_EQ(out.size(), QSize(50, 100));
    // This is (160, 10) in the picture; a crop taken from the wrong place would show blue there.
    EXPECT_EQ(out.pixel(10, 10), qRgb(255, 0, 0));
}

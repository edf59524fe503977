// The application's own animations and tab icons load and draw something.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/widgets/lottie_view.h"
#include "platform/widgets/svg_icon.h"
#include "support/test_env.h"

namespace {

// Any alpha above zero counts, so faint and antialiased pixels are included. The number only means
// something for images whose background is transparent.
int paintedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return count;
}

// Auto play is off so that the view stays on the frame chosen below. The assertion on `load` ends
// the whole test at the first file that cannot be read, because frame count and drawing make no
// sense without it.
TEST(AnimationAssets, EveryAnimationLoadsAndDrawsEachFolder) {
    const char* files[] = {"assets/lottie/light/chat_listening.json", "assets/lottie/dark/chat_listening.json",
                           "assets/lottie/light/button_loading.json", "assets/lottie/dark/button_loading.json",
                           "assets/lottie/thinking.json"};
    for (const char* file : files) {
        platform::LottieView view;
        view.setAutoPlay(false);
        view.resize(120, 120);
        ASSERT_TRUE(view.load(ferrolux_test::SourceDir() + QLatin1Char('/') + QLatin1String(file))) << file;
        EXPECT_GT(view.frameCount(), 10) << file;
        // The middle frame is drawn, for example frame 30 of 60. More than 100 painted pixels out
        // of 120 x 120 = 14400 is a low bar that only rules out an empty picture.
        view.setFrame(view.frameCount() / 2);
        EXPECT_GT(paintedPixels(view.grab().toImage()), 100) << file;
    }
}

TEST(AnimationAssets, AMissingAnimationIsReportedNotShown) {
    platform::LottieView view;
    EXPECT_FALSE(view.load(QStringLiteral("/nonexistent/animation.json")));
    EXPECT_FALSE(view.isLoaded());
}

TEST(AnimationAssets, TabIconsDrawInTheirTint) {
    for (const char* name : {"tab_study", "tab_translate", "tab_grammar", "tab_ask", "tab_mine"}) {
        const QString path = ferrolux_test::SourceDir() + QStringLiteral("/assets/images/tab/") + QLatin1String(name) + QStringLiteral(".svg");
        // The image has 24 x 24 = 576 pixels at most, of which more than 30 must be painted.
        const QImage image = platform::SvgIcon::render(path, QSize(24, 24), QColor(0xFF2196F3)).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_GT(paintedPixels(image), 30) << name;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Only fully opaque pixels are compared with the tint. Antialiased edges are
                // partly transparent, and their colour can be off by rounding when it is converted
                // from premultiplied alpha.
                if (qAlpha(p) == 255) {
                    ASSERT_EQ(p, 0xFF2196F3u) << name;
                }
            }
        }
    }
}

}  // namespace

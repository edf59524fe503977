// Scroll bars and tab bars anywhere in the application take its look (not the toolkit's
// default grey controls), in the light and the dark theme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "config/theme_store.h"
#include "main.h"
#include "view/main_page.h"
#include "support/test_env.h"

namespace {

// How often `color` (within a small distance, mostly opaque) appears in the image.
int countNear(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 0x80) continue;
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 24)
                ++n;
        }
    return n;
}

class ControlStyle : public ::testing::Test {
protected:
    void TearDown() override { ThemeStore::setBrightnessOverride(std::nullopt); }
};

TEST_F(ControlStyle, ScrollBarsAreThinWithAThemedHandle) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        ThemeStore::setBrightnessOverride(brightness);
        MyApp root;
        root.resize(300, 300);
        auto* area = new QScrollArea(&root);
        auto* content = new QLabel(QStringLiteral("长内容"));
        content->setMinimumSize(200, 2000);
        area->setWidget(content);
        area->setGeometry(0, 0, 300, 300);
        root.show();
        QApplication::processEvents();
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->width(), 8) << "the toolkit's wide scroll bar";

        // Drawn alone, over nothing: the handle is the theme's hint colour, a little see-through;
        // the track is clear.
        const QImage drawn = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor handle = ThemeColor::text3.value();
        EXPECT_GT(countNear(drawn, handle), 5 * 32) << (brightness == Brightness::dark ? "dark" : "light");
        EXPECT_EQ(qAlpha(drawn.pixel(4, drawn.height() - 3)), 0) << "the track is drawn";
    }
}

// The look is applied to the running application too, where it waits for the shell's first
// frame: a scroll bar in the shell's page is thin once that frame is drawn.
TEST_F(ControlStyle, TheShellTakesTheLookAfterItsFirstFrame) {
    MyApp root;
    root.resize(800, 600);
    root.run();
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    MainPage* shell = root.mainPage();
    ASSERT_NE(shell, nullptr);
    auto* area = new QScrollArea(shell->currentPage());
    auto* content = new QLabel(QStringLiteral("长内容"));
    content->setMinimumSize(200, 2000);
    area->setWidget(content);
    area->setGeometry(0, 0, 300, 300);
    area->show();
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return bar->isVisible() && bar->width() == 8; }))
        << "scroll bar " << bar->width() << " wide";
}

TEST_F(ControlStyle, TheChosenTabIsUnderlinedInTheAccentColour) {
    MyApp root;
    root.resize(400, 200);
    auto* tabs = new QTabWidget(&root);
    tabs->addTab(new QWidget, QStringLiteral("颜色"));
    tabs->addTab(new QWidget, QStringLiteral("色板"));
    tabs->setGeometry(0, 0, 400, 200);
    root.show();
    QApplication::processEvents();
    const QImage drawn = tabs->tabBar()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect chosen = tabs->tabBar()->tabRect(0);
    const QRect other = tabs->tabBar()->tabRect(1);
    const QColor accent = ThemeColor::colorPrimary.value();
    EXPECT_GT(countNear(drawn.copy(chosen), accent), chosen.width()) << "no accent line under the chosen tab";
    EXPECT_EQ(countNear(drawn.copy(other), accent), 0);
}

}  // namespace

// The shared views: zoom rules, the themed text field, the thinking animation's opacities.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>

#include "widget/my_textfield/textfield.h"
#include "widget/network_image_view.h"
#include "widget/zoomable_image.h"
#include "widgets/common_widgets.h"

namespace {

TEST(ZoomableImage, DoubleTapZoomsAboutThePointAndBack) {
    ZoomableImage view(QStringLiteral("https://nowhere.invalid/x.jpg"), ImageFit::cover, 300, 300);
    view.show();
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 80));
    const QTransform t = view.transformation();
    EXPECT_DOUBLE_EQ(t.m11(), 2.0);
    EXPECT_DOUBLE_EQ(t.m22(), 2.0);
    EXPECT_EQ(t.map(QPointF(50, 80)), QPointF(50, 80));
    EXPECT_EQ(t.map(QPointF(60, 80)), QPointF(70, 80));
    EXPECT_EQ(view.doubleTapPosition(), QPointF(50, 80));
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
    EXPECT_TRUE(view.transformation().isIdentity());
}

TEST(ZoomableImage, WheelZoomKeepsThePointerPlaceAndStaysInRange) {
    ZoomableImage view(QStringLiteral("https://nowhere.invalid/y.jpg"), ImageFit::cover, 300, 300);
    view.zoomAbout(QPointF(100, 40), 1.5);
    EXPECT_DOUBLE_EQ(view.transformation().m11(), 1.5);
    EXPECT_EQ(view.transformation().map(QPointF(100, 40)), QPointF(100, 40));
    for (int i = 0; i < 10; ++i) view.zoomAbout(QPointF(0, 0), 2);
    EXPECT_DOUBLE_EQ(view.transformation().m11(), 2.5);
    for (int i = 0; i < 10; ++i) view.zoomAbout(QPointF(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(view.transformation().m11(), 0.8);
}

TEST(CircularProgress, SpinsUnlessTheTotalIsKnownAndLargeEnough) {
    CircularProgress p;
    p.setProgress(50, 100);
    EXPECT_DOUBLE_EQ(p.value(), 0.5);
    p.setProgress(150, 100);  // more received than the total: spin
    EXPECT_TRUE(p.isSpinning());
    p.setProgress(10, -1);
    EXPECT_TRUE(p.isSpinning());
    p.setProgress(100, 100);
    EXPECT_DOUBLE_EQ(p.value(), 1.0);
    EXPECT_EQ(p.size(), QSize(30, 30));
}

TEST(TextField, ObscuredFieldShowsABulletPerCharacter) {
    auto* edit = new QLineEdit;
    QString seen;
    std::unique_ptr<QWidget> row(myBuildTextField(nullptr, edit, QStringLiteral("密码"), [&](const QString& t) { seen = t; }, true));
    row->resize(300, 50);
    row->show();
    EXPECT_EQ(row->height(), 50);
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("密码"));
    QTest::keyClicks(edit, QStringLiteral("ab1"));
    EXPECT_EQ(seen, QStringLiteral("ab1"));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->displayText(), QString(3, QChar(0x2022)));
}

TEST(TextField, PlainFieldShowsTextAndTheTrailingView) {
    auto* edit = new QLineEdit;
    auto* trailing = new QWidget;
    std::unique_ptr<QWidget> row(myBuildTextField(trailing, edit, QStringLiteral("用户名"), nullptr));
    QTest::keyClicks(edit, QStringLiteral("tom"));
    EXPECT_EQ(edit->displayText(), QStringLiteral("tom"));
    EXPECT_EQ(trailing->parentWidget(), row.get());
}

struct OpacityCase {
    double v;
    double icon;
    double dot0, dot1, dot2;
};

TEST(ThinkingAnimation, OpacitiesFollowTheFormulas) {
    // Worked by hand from icon = 0.3 + 0.7 (0.5 + 0.5 E((3v) mod 1)) and dot i = 0.3 + 0.7 E(t),
    // p = (v - 0.2 i) mod 1, t = 2p below 0.5 else 2(1 - p), with E the ease-in-out Bézier
    // (0.42, 0), (0.58, 1) solved separately: E(0.1) = 0.019722, E(0.2) = 0.081660,
    // E(0.3) = 0.187396, E(0.4) = 0.331884, E(0.6) = 0.668116, E(0.75) = 0.870838,
    // E(0.8) = 0.918340.
    const OpacityCase cases[] = {
        {0.0, 0.65, 0.3, 0.532319, 0.942838},
        {0.5, 0.825, 1.0, 0.767681, 0.357162},
        {0.25, 0.954793, 0.65, 0.313805, 0.431177},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(CommonWidgets::iconOpacity(c.v), c.icon, 2e-3) << c.v;
        EXPECT_NEAR(CommonWidgets::dotOpacity(c.v, 0), c.dot0, 2e-3) << c.v;
        EXPECT_NEAR(CommonWidgets::dotOpacity(c.v, 1), c.dot1, 2e-3) << c.v;
        EXPECT_NEAR(CommonWidgets::dotOpacity(c.v, 2), c.dot2, 2e-3) << c.v;
    }
    EXPECT_NEAR(CommonWidgets::easeInOut(0.5), 0.5, 1e-6);
    EXPECT_LT(CommonWidgets::easeInOut(0.25), 0.25);  // slow start
    // Each dot is 0.2 of a period behind the one before.
    for (double v : {0.1, 0.33, 0.77}) EXPECT_NEAR(CommonWidgets::dotOpacity(v + 0.2, 1), CommonWidgets::dotOpacity(v, 0), 1e-9);
}

TEST(ThinkingAnimation, RedrawsOnEveryTick) {
    QVariantAnimation controller;
    controller.setStartValue(0.0);
    controller.setEndValue(1.0);
    controller.setDuration(1000);
    controller.setLoopCount(-1);
    std::unique_ptr<QWidget> view(CommonWidgets::buildThinkingAnimation(&controller));
    EXPECT_EQ(view->height(), 32);
    controller.start();
    controller.setCurrentTime(300);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view->render(&image);
    // Dot 0 at v = 0.3 is drawn at opacity 0.3 + 0.7 E(0.6) = 0.767681.
    const QColor dot = image.pixelColor(32 + 16 + 4, 16);
    EXPECT_NEAR(dot.alphaF(), 0.767681, 0.02);
}

}  // namespace

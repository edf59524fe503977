// The layout widgets the toolkit lacks: the staggered grid that builds only the cells in
// view, the wrapping flow layout and the horizontal page view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "platform/widgets/flow_layout.h"
#include "platform/widgets/page_view.h"
#include "platform/widgets/staggered_grid.h"
#include "support/test_env.h"

namespace {

// A grid inside a shown scroll area, with a count of the cells it asked for. The builder captures
// this, so the object must stay where it was constructed.
struct GridInArea {
    QScrollArea area;
    // A raw pointer because setWidget() hands ownership to the scroll area, which deletes the
    // grid.
    platform::StaggeredGrid* grid = new platform::StaggeredGrid();
    int built = 0;
    explicit GridInArea(int count) {
        area.resize(600, 400);
        area.setWidgetResizable(true);
        grid->setColumns(3);
        grid->setSpacing(10, 10);
        grid->setPadding(12);
        // Even items are square and odd ones 60 pixels taller, so the columns drift apart and the
        // placing of items is really tested.
        grid->setExtent([](int index, int width) { return index % 2 ? width + 60 : width; });
        grid->setBuilder([this](int index) {
            ++built;
            return new QLabel(QString::number(index));
        });
        area.setWidget(grid);
        grid->reset(count);
        area.show();
        // Runs the event loop so that showing and resizing take effect before a test looks at the
        // cells.
        QTest::qWait(20);
    }
};

TEST(StaggeredGridTest, BuildsOnlyTheCellsNearTheViewAndFollowsTheScroll) {
    GridInArea g(150);
    // Each column is at most about (600 - 2 * 12 - 2 * 10) / 3 = 185 wide, and cells are at least
    // as tall as that, so a view of 400 meets only a few per column. The limit of 30 leaves room
    // for a margin yet is far below 150.
    const int shown = g.grid->builtCount();
    EXPECT_GT(shown, 3);
    EXPECT_LT(shown, 30);
    QScrollBar* bar = g.area.verticalScrollBar();
    bar->setValue(bar->maximum());
    QTest::qWait(20);
    EXPECT_NE(g.grid->cellAt(149), nullptr);
    // Cells scrolled far out of view are dropped, not kept; cellAt() then gives null.
    EXPECT_EQ(g.grid->cellAt(0), nullptr);
    EXPECT_LT(g.grid->builtCount(), 30);
    // Every built cell lies near the visible part; none overlaps another.
    const QRect seen(0, bar->value() - 200, 600, 400 + 400);
    // The band reaches 200 pixels beyond the view at both ends, which is the margin allowed for
    // cells built ahead.
    for (int i : g.grid->builtIndexes()) EXPECT_TRUE(g.grid->cellRect(i).intersects(seen)) << i;
    // cellRect() is asked about all 150 items, including those without a widget, so positions must
    // not depend on a cell being built.
    for (int i = 0; i < 150; ++i)
        for (int j = i + 1; j < 150; ++j)
            ASSERT_FALSE(g.grid->cellRect(i).intersects(g.grid->cellRect(j))) << i << " " << j;
}

TEST(StaggeredGridTest, ColumnsStayBalancedAndTheHeightHoldsThemAll) {
    GridInArea g(40);
    QList<int> bottoms(3, 0);
    const int columnWidth = g.grid->cellRect(0).width();
    for (int i = 0; i < 40; ++i) {
        const QRect r = g.grid->cellRect(i);
        // Column c starts at 12 + c * (width + 10). With a width of 180, x = 202 gives 190 / 190 =
        // 1.
        const int column = (r.x() - 12) / (columnWidth + 10);
        ASSERT_GE(column, 0);
        ASSERT_LT(column, 3);
        // Each item starts where its column ended (plus the spacing), below nothing else.
        EXPECT_EQ(r.y(), bottoms[column] == 0 ? 12 : bottoms[column] + 10) << i;
        // QRect::bottom() is the last row inside, hence the + 1. An item at y 12 with height 180
        // stores 192, and the next one in that column must start at 202.
        bottoms[column] = r.bottom() + 1;
    }
    const int highest = *std::max_element(bottoms.begin(), bottoms.end());
    const int lowest = *std::min_element(bottoms.begin(), bottoms.end());
    // If each item goes to the shortest column, the columns differ by at most the tallest item
    // plus one gap.
    EXPECT_LE(highest - lowest, columnWidth + 60 + 10);
    EXPECT_EQ(g.grid->height(), highest + 12);
}

TEST(StaggeredGridTest, AppendingKeepsTheBuiltCellsAndResetDropsThem) {
    GridInArea g(6);
    QWidget* first = g.grid->cellAt(0);
    ASSERT_NE(first, nullptr);
    const int before = g.built;
    // The argument is the new total, not the number added: 6 items become 12.
    g.grid->append(12);
    EXPECT_EQ(g.grid->cellAt(0), first);
    EXPECT_EQ(g.grid->itemCount(), 12);
    EXPECT_GT(g.built, before);
    // The same count again still discards every cell, so reset() is the way to show changed
    // content.
    g.grid->reset(12);
    EXPECT_NE(g.grid->cellAt(0), first);
    // An empty grid has no height at all; the padding is not counted.
    g.grid->reset(0);
    EXPECT_EQ(g.grid->builtCount(), 0);
    EXPECT_EQ(g.grid->height(), 0);
}

TEST(FlowLayoutTest, WrapsOntoNewLinesAndItsHeightFollowsTheWidth) {
    QWidget box;
    auto* flow = new platform::FlowLayout(&box, 10, 6);
    for (int i = 0; i < 5; ++i) {
        auto* chip = new QWidget(&box);
        chip->setFixedSize(100, 30);
        flow->addWidget(chip);
    }
    struct Case {
        int width;
        int height;
    };
    // Chips are 100 by 30 with gaps of 10 across and 6 down. Width 330 holds three (320), so two
    // lines give 30 + 6 + 30 = 66. Width 210 fits two exactly, giving three lines and 102. Width
    // 90 is narrower than a chip, yet each still gets its own line: 5 * 30 + 4 * 6 = 174.
    for (const Case& c : {Case{600, 30}, Case{330, 66}, Case{210, 102}, Case{90, 174}}) {
        EXPECT_EQ(flow->heightForWidth(c.width), c.height) << c.width;
    }
    box.resize(330, 200);
    // Called directly because the box is never shown, so no layout pass would otherwise place the
    // chips.
    flow->setGeometry(QRect(0, 0, 330, 200));
    EXPECT_EQ(flow->itemAt(2)->geometry().topLeft(), QPoint(220, 0));
    EXPECT_EQ(flow->itemAt(3)->geometry().topLeft(), QPoint(0, 36));
}

struct Pages {
    platform::PageView view;
    Pages() {
        // The drag test relies on this width: a fifth of 400 is 80 pixels.
        view.resize(400, 300);
        view.setPages({new QWidget, new QWidget, new QWidget});
        view.show();
    }
};

// Gives delta as the angle, where 120 is one notch, and leaves the pixel delta empty. sendEvent
// delivers at once, so the index can be checked on the next line.
void wheel(QWidget* w, QPoint delta) {
    QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

TEST(PageViewTest, KeysWheelAndDragsTurnThePagesWithinTheEnds) {
    Pages p;
    QList<int> changes;
    QObject::connect(&p.view, &platform::PageView::currentChanged, [&](int i) { changes << i; });
    QTest::keyClick(&p.view, Qt::Key_Left);
    EXPECT_EQ(p.view.currentIndex(), 0) << "nothing before the first";
    QTest::keyClick(&p.view, Qt::Key_Right);
    EXPECT_EQ(p.view.currentIndex(), 1);
    QTest::keyClick(&p.view, Qt::Key_End);
    EXPECT_EQ(p.view.currentIndex(), 2);
    QTest::keyClick(&p.view, Qt::Key_Right);
    EXPECT_EQ(p.view.currentIndex(), 2) << "nothing after the last";
    QTest::keyClick(&p.view, Qt::Key_Home);
    EXPECT_EQ(p.view.currentIndex(), 0);
    wheel(&p.view, QPoint(0, -60));
    EXPECT_EQ(p.view.currentIndex(), 0) << "half a notch";
    // The view adds up partial turns: -60 twice makes a full notch of -120 and moves one page on.
    wheel(&p.view, QPoint(0, -60));
    EXPECT_EQ(p.view.currentIndex(), 1);
    wheel(&p.view, QPoint(120, 0));
    EXPECT_EQ(p.view.currentIndex(), 0);
    // A short drag springs back; a drag past a fifth of the width turns.
    QTest::mousePress(&p.view, Qt::LeftButton, {}, QPoint(300, 100));
    // 40 pixels, below the limit of 80; the later drag covers 100 and turns the page.
    QTest::mouseMove(&p.view, QPoint(260, 100));
    QTest::mouseRelease(&p.view, Qt::LeftButton, {}, QPoint(260, 100));
    EXPECT_EQ(p.view.currentIndex(), 0);
    QTest::mousePress(&p.view, Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseMove(&p.view, QPoint(200, 100));
    QTest::mouseRelease(&p.view, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_EQ(p.view.currentIndex(), 1);
    // Only real changes are signalled. The keys pressed at either end, the half notch and the
    // short drag add nothing to the list.
    EXPECT_EQ(changes, (QList<int>{1, 2, 0, 1, 0, 1}));
    // The shown page ends exactly in place.
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return !p.view.isAnimating(); }, 15000));
    // The index changes before the slide is over, so the position can be checked only once the
    // animation has stopped.
    EXPECT_EQ(p.view.page(1)->x(), 0);
}

}  // namespace

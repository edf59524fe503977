// The pull-to-refresh list with the application's defaults: a pull past the trigger runs
// the refresh once, and the footer shows the state of loading more.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>
#include <stdexcept>
#include <qcoro/qcorotask.h>

#include "main.h"
#include "platform/async/async.h"
#include "platform/refresh/refresh_list.h"
#include "support/test_env.h"

using platform::RefreshList;
using platform::RefreshState;

namespace {

class RefreshListTest : public ::testing::Test {
protected:
    // The defaults are set before the tests use the list because the footer texts checked below
    // come from them. The content is 2000 pixels high in a list of 400, so there is something to
    // scroll.
    void SetUp() override {
        setRefreshDefaults();
        auto* content = new QLabel(QStringLiteral("item"));
        content->setMinimumHeight(2000);
        list.setContent(content);
        list.resize(300, 400);
        list.show();
    }
    RefreshList list;
};

// The delay in the refresh keeps it running while the second long pull is made, so the final count
// of 1 shows that this pull was ignored and not merely that it came late.
TEST_F(RefreshListTest, APullPastTheTriggerRefreshesOnceAndAShortOneDoesNot) {
    int refreshes = 0;
    list.setOnRefresh([&]() -> QCoro::Task<> {
        ++refreshes;
        co_await platform::delay(50);
    });
    QWidget* viewport = list.scrollArea()->viewport();
    // Moves the mouse in steps of 10 pixels, as a real drag would, and releases at the end. For a
    // distance of 60 the moves go from y = 20 to y = 80. The mouse must be released each time, or
    // the next press would not begin a new pull.
    auto drag = [&](int distance) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 20));
        for (int y = 20; y <= 20 + distance; y += 10) QTest::mouseMove(viewport, QPoint(100, y));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 20 + distance));
    };
    drag(60);  // half the trigger
    // Gives a refresh started by mistake the time to show up in the counter.
    QTest::qWait(100);
    EXPECT_EQ(refreshes, 0);
    // The distance is derived from the trigger constant, so the pull stays long enough if the
    // constant is changed.
    drag(2 * RefreshList::kTriggerOffset + 40);
    EXPECT_EQ(list.headerState(), RefreshState::Processing);
    drag(2 * RefreshList::kTriggerOffset + 40);  // a pull while refreshing starts nothing
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return list.headerState() == RefreshState::Idle; }));
    EXPECT_EQ(refreshes, 1);
}

// With its own indicator the page draws the pull itself, so it depends on the signal for both the
// distance and the state. The states are checked in order: Armed while held past the trigger,
// Processing on release, then Processed with the pull back at 0.
TEST_F(RefreshListTest, APageWithItsOwnIndicatorHearsThePullAndTheRefreshStates) {
    list.setOwnIndicator(true);
    list.setOnRefresh([]() -> QCoro::Task<> { co_await platform::delay(50); });
    std::vector<std::pair<double, RefreshState>> heard;
    QObject::connect(&list, &RefreshList::pullChanged, &list, [&](double pull, RefreshState state) { heard.emplace_back(pull, state); });
    QWidget* viewport = list.scrollArea()->viewport();
    // Measured before the pull, in the list's coordinates, so that any shift of the content shows
    // up in the comparison below.
    const int contentTop = list.content()->mapTo(&list, QPoint(0, 0)).y();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 20));
    for (int y = 20; y <= 20 + 2 * RefreshList::kTriggerOffset + 40; y += 10) QTest::mouseMove(viewport, QPoint(100, y));
    // Has to be fatal, because `back()` on an empty vector is undefined behaviour.
    ASSERT_FALSE(heard.empty());
    EXPECT_GT(heard.back().first, 0);
    EXPECT_EQ(heard.back().second, RefreshState::Armed);
    EXPECT_EQ(list.content()->mapTo(&list, QPoint(0, 0)).y(), contentTop);  // no bubble header pushes the content
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_EQ(heard.back().second, RefreshState::Processing);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return heard.back().second == RefreshState::Processed; }));
    EXPECT_EQ(heard.back().first, 0);
}

TEST_F(RefreshListTest, TheFooterShowsTheLoadState) {
    struct Case {
        bool fail;
        bool noMoreAfter;
        const char* text;
    };
    for (const Case c : {Case{false, false, "更新成功"}, Case{true, false, "加载失败~"}, Case{false, true, "没有更多数据了~"}}) {
        // Lifting the no-more state puts the footer back to its resting text, so the result of one
        // case does not leak into the next.
        list.setNoMore(false);
        EXPECT_EQ(list.footerText(), QStringLiteral("上拉加载更多"));
        // The case is captured by copy, and the list by reference to the fixture member. The
        // callback is stored in the list, so its captures are still there when the coroutine
        // resumes after the delay.
        list.setOnLoad([&list = list, c]() -> QCoro::Task<> {
            co_await platform::delay(10);
            // An exception leaving the coroutine is how a load reports failure, and the list turns
            // it into the failed footer text.
            if (c.fail) throw std::runtime_error("offline");
            if (c.noMoreAfter) list.setNoMore(true);
        });
        // The footer must change to the loading text inside this call, as no events run before the
        // check.
        list.callLoad();
        EXPECT_EQ(list.footerText(), QStringLiteral("加载中..."));
        ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return list.footerState() != RefreshState::Processing; }));
        EXPECT_EQ(list.footerText(), QString::fromUtf8(c.text));
    }
    // The last case left the list in the no-more state, which this call has to respect.
    list.callLoad();  // nothing more to load: stays
    EXPECT_EQ(list.footerState(), RefreshState::NoMore);
}

}  // namespace

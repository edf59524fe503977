// The page stack: a pushed page is awaited for its result, the first page cannot be
// popped, a page destroyed elsewhere still ends its awaiting caller, and replacing keeps
// only the new page.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "platform/navigator/navigator.h"
#include "support/test_env.h"

using platform::Navigator;
using platform::RouteOptions;
using platform::RouteTransition;

namespace {

class NavigatorTest : public ::testing::Test {
protected:
    // The home page makes the depth 1 before each test, so the depths below include it.
    void SetUp() override {
        navigator.resize(400, 300);
        navigator.show();
        navigator.replaceAll(new QLabel(QStringLiteral("home")));
    }
    Navigator navigator;
};

// The coroutine runs up to its first suspension inside `body()`, so the page is already on the
// stack when the depth is read. The caller resumes later, hence the wait before the result is
// read.
TEST_F(NavigatorTest, APushedPageIsAwaitedForTheValueItIsPoppedWith) {
    std::optional<QVariant> result;
    auto* page = new QLabel(QStringLiteral("page"));
    auto body = [&]() -> QCoro::Task<> { result = co_await navigator.push(page); };
    auto task = body();
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.top(), page);
    EXPECT_EQ(Navigator::of(page), &navigator);
    EXPECT_TRUE(navigator.pop(QStringLiteral("1")));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->toString(), QStringLiteral("1"));
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_FALSE(navigator.pop());  // the first page stays
}

// The page is deleted behind the navigator's back. The awaiting caller must still resume, here
// with an invalid QVariant: `result` has a value, but that value is empty. Without this, the
// caller would stay suspended for good.
TEST_F(NavigatorTest, APageDestroyedElsewhereEndsItsCallerWithNoValue) {
    std::optional<QVariant> result;
    QPointer<QLabel> page = new QLabel(QStringLiteral("page"));
    auto body = [&]() -> QCoro::Task<> { result = co_await navigator.push(page, RouteOptions().withTransition(RouteTransition::None)); };
    auto task = body();
    delete page.data();
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->isValid());
    EXPECT_EQ(navigator.depth(), 1);
}

// Home, `a` and `b` are on the stack when the new page comes, so the depth has to fall from 4 to
// 1. The null predicate gives no page at which the removal could stop.
TEST_F(NavigatorTest, PushAndRemoveUntilLeavesTheNewPageAlone) {
    navigator.open(new QLabel(QStringLiteral("a")), RouteOptions().withTransition(RouteTransition::None));
    navigator.open(new QLabel(QStringLiteral("b")), RouteOptions().withTransition(RouteTransition::None));
    auto* only = new QLabel(QStringLiteral("main"));
    auto task = navigator.pushAndRemoveUntil(only, nullptr, RouteOptions().withTransition(RouteTransition::SlideUp).withDuration(50));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return navigator.depth() == 1; }));
    EXPECT_EQ(navigator.top(), only);
    // The slide moves the page while it comes in, so this checks that it has come to rest at the
    // origin.
    EXPECT_EQ(only->pos(), QPoint(0, 0));
}

// Whether home is visible depends on what covers it: a see-through page leaves it shown, and an
// opaque one on top hides it. Popping the opaque page must bring home back even though the
// see-through page still lies above it.
TEST_F(NavigatorTest, ASeeThroughRouteLeavesThePageBelowShown) {
    QWidget* home = navigator.top();
    navigator.open(new QWidget(), RouteOptions().withTransition(RouteTransition::None).seeThrough());
    EXPECT_TRUE(home->isVisible());
    navigator.open(new QLabel(QStringLiteral("opaque")), RouteOptions().withTransition(RouteTransition::None));
    EXPECT_FALSE(home->isVisible());
    navigator.pop();
    EXPECT_TRUE(home->isVisible());
}

}  // namespace

// The awaited result of a route or dialog: every waiter gets the value, the result stays
// readable after its waiters are gone, and a waiter whose coroutine frame is destroyed while
// it waits is never resumed. The checked build (scripts/test-sanitize) turns a double
// destruction of the awaiter into a failure here.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <coroutine>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/navigator/route_result.h"
#include "support/test_env.h"

using platform::RouteResult;

namespace {

QCoro::Task<> AwaitInto(RouteResult result, std::optional<QVariant>& out) { out = co_await result.wait(); }

struct WaitCase {
    const char* name;
    int waitersBefore;  // waiting when the result completes
    int waitersAfter;   // starting to wait once it has completed
};

class RouteResultWaiters : public testing::TestWithParam<WaitCase> {};

TEST_P(RouteResultWaiters, EveryWaiterGetsTheValueAndTheResultOutlivesThem) {
    const WaitCase c = GetParam();
    std::vector<std::optional<QVariant>> got(c.waitersBefore + c.waitersAfter);
    std::vector<QCoro::Task<>> tasks;
    {
        RouteResult result;
        RouteResult kept = result;  // the only copy left once `result` goes
        for (int i = 0; i < c.waitersBefore; ++i) tasks.push_back(AwaitInto(result, got[i]));
        result.complete(QStringLiteral("chosen"));
        for (int i = 0; i < c.waitersBefore; ++i) EXPECT_FALSE(got[i].has_value()) << "resumed inside complete()";
        for (int i = c.waitersBefore; i < int(got.size()); ++i) tasks.push_back(AwaitInto(result, got[i]));
        ASSERT_TRUE(ferrolux_test::WaitUntil([&] {
            return std::all_of(got.begin(), got.end(), [](const auto& v) { return v.has_value(); });
        }));
        tasks.clear();
        // Each waiter released its share of the state exactly once: the state is still alive.
        EXPECT_TRUE(kept.isCompleted());
        EXPECT_EQ(kept.value().toString(), QStringLiteral("chosen"));
        kept.complete(QStringLiteral("again"));  // a second completion changes nothing
        EXPECT_EQ(kept.value().toString(), QStringLiteral("chosen"));
    }
    for (const auto& v : got) EXPECT_EQ(v->toString(), QStringLiteral("chosen"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteResultWaiters,
                         testing::Values(WaitCase{"OneWaiting", 1, 0}, WaitCase{"ThreeWaiting", 3, 0},
                                         WaitCase{"OnlyAfterCompletion", 0, 2}, WaitCase{"BeforeAndAfter", 2, 2}),
                         [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// A coroutine whose frame the test destroys while it is suspended.
struct OwnedCoroutine {
    struct promise_type {
        OwnedCoroutine get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

OwnedCoroutine AwaitDirectly(RouteResult result, bool& resumed) {
    RouteResult::Awaiter awaiter(result);
    co_await awaiter;
    resumed = true;
}

TEST(RouteResultAwaiter, AWaiterDestroyedBeforeItsQueuedResumeIsNotResumed) {
    RouteResult result;
    bool firstResumed = false;
    bool secondResumed = false;
    OwnedCoroutine first = AwaitDirectly(result, firstResumed);
    OwnedCoroutine second = AwaitDirectly(result, secondResumed);
    result.complete(QStringLiteral("x"));  // both resumes are queued now
    first.handle.destroy();                // ... and this frame goes before its resume runs
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return secondResumed; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(firstResumed);
    EXPECT_TRUE(second.handle.done());
    second.handle.destroy();
}

TEST(RouteResultAwaiter, AWaiterDestroyedBeforeCompletionIsNotResumed) {
    RouteResult result;
    bool resumed = false;
    OwnedCoroutine gone = AwaitDirectly(result, resumed);
    gone.handle.destroy();
    result.complete(QStringLiteral("x"));
    ferrolux_test::WaitUntil([] { return false; }, 50);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(result.value().toString(), QStringLiteral("x"));
}

}  // namespace

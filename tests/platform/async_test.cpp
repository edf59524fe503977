/*
 * Checks the coroutine helpers by starting tasks on the event loop and watching plain locals that
 * the tasks write through references. Each test keeps those locals alive while WaitUntil waits for
 * the task.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>
#include <stdexcept>

#include "platform/async/async.h"
#include "support/test_env.h"

namespace {

// The flag goes up just before the throw, so a waiter that sees it knows the exception is next.
QCoro::Task<> Throws(bool& reached) {
    co_await platform::delay(1);
    reached = true;
    throw std::runtime_error("boom");
}

TEST(FireAndForget, ContainsAnEscapedException) {
    bool reached = false;
    platform::fireAndForget(Throws(reached), "throwing task");
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return reached; }));
    // A condition that stays false turns WaitUntil into a fixed pause.
    ferrolux_test::WaitUntil([] { return false; }, 50);  // the process is still alive afterwards
    SUCCEED();
}

QCoro::Task<> Delayed(qint64& elapsed) {
    QElapsedTimer t;
    t.start();
    co_await platform::delay(60);
    elapsed = t.elapsed();
}

TEST(Delay, CompletesAfterTheGivenTime) {
    qint64 elapsed = -1;
    platform::fireAndForget(Delayed(elapsed));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return elapsed >= 0; }));
    // Leaves 5 ms of slack below the 60 ms asked for.
    EXPECT_GE(elapsed, 55);
}

// The QPointer is taken by value and turns null by itself when the object dies.
QCoro::Task<> WaitClosed(QPointer<QObject> page, bool& done) {
    co_await platform::awaitDestroyed(page);
    done = true;
}

TEST(AwaitDestroyed, CompletesWhenThePageGoesAndAtOnceForAGonePage) {
    auto* page = new QWidget;
    bool done = false;
    platform::fireAndForget(WaitClosed(page, done));
    ferrolux_test::WaitUntil([] { return false; }, 20);
    EXPECT_FALSE(done);
    delete page;
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return done; }));

    bool doneGone = false;
    platform::fireAndForget(WaitClosed(QPointer<QObject>(), doneGone));
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return doneGone; }));
}

TEST(RunLater, SkipsWhenTheContextIsGone) {
    auto* context = new QObject;
    int ran = 0;
    platform::runLater(context, 10, [&] { ++ran; });
    // Deleted before the 10 ms are up.
    delete context;
    ferrolux_test::WaitUntil([] { return false; }, 50);
    EXPECT_EQ(ran, 0);
}

}  // namespace

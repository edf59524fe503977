// The root view starts the application only once its first frame is drawn, and after that
// frame is finished, so the host reports the frame and shows the window first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "main.h"
#include "support/test_env.h"

namespace {

TEST(StartAfterFirstFrame, RunsOnceAfterTheFirstPaintHasFinished) {
    auto* root = new MyApp();
    root->resize(320, 240);
    int runs = 0;
    root->runAfterFirstFrame([&runs] { ++runs; });
    QApplication::processEvents();
    EXPECT_EQ(runs, 0) << "started before any frame";

    (void)root->grab();  // the host draws the hidden view's first frame like this
    EXPECT_EQ(runs, 0) << "started inside the frame";
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return runs == 1; }));

    (void)root->grab();
    ferrolux_test::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 1) << "started again on a later frame";
    delete root;
}

TEST(StartAfterFirstFrame, NothingRunsWhenTheViewIsGoneBeforeTheQueuedStart) {
    auto* root = new MyApp();
    root->resize(320, 240);
    int runs = 0;
    root->runAfterFirstFrame([&runs] { ++runs; });
    (void)root->grab();
    delete root;
    ferrolux_test::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 0);
}

}  // namespace

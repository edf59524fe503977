// The dialog service: toasts last their time, dialogs close by tag or as the topmost, the
// mask closes only when allowed, and an awaited dialog yields the value it closed with.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "platform/dialog/dialog_service.h"
#include "support/test_env.h"

using platform::DialogOptions;
using platform::DialogService;

namespace {

class DialogServiceTest : public ::testing::Test {
protected:
    // The service is a singleton, so each test lends it a host of its own.
    void SetUp() override {
        host.resize(600, 400);
        host.show();
        DialogService::instance().install(&host);
    }
    // Dialogs and the loading overlay are closed by separate calls. The service outlives the
    // fixture, so the host is taken back before the member is destroyed, or the service would be
    // left with a dangling pointer.
    void TearDown() override {
        while (DialogService::instance().dismiss()) {
        }
        DialogService::instance().dismissLoading();
        DialogService::instance().install(nullptr);
    }
    QWidget host;
};

// A QCoro task starts running when it is called, so the toast is already up when `body()` returns
// and can be checked without waiting. The lambda is kept in a variable because its captures must
// outlive the suspended coroutine.
TEST_F(DialogServiceTest, AnAwaitedToastLastsItsDurationAndThenGoes) {
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await DialogService::instance().showToast(QStringLiteral("已复制"), 300);
        done = true;
    };
    auto task = body();
    EXPECT_EQ(DialogService::instance().currentToast(), QStringLiteral("已复制"));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return done; }, 15000));
    // Only the lower bound is checked, since a slow machine may resume the caller later. The short
    // wait that follows lets the removal of the toast finish.
    EXPECT_GE(timer.elapsed(), 300);
    QTest::qWait(20);
    EXPECT_TRUE(DialogService::instance().currentToast().isEmpty());
}

// The tagged dialog is opened first and so lies at the bottom of three, which shows that closing
// by tag ignores the order. Closing the same tag again returns false.
TEST_F(DialogServiceTest, DismissByTagClosesThatDialogAndDismissClosesTheTopmost) {
    auto& service = DialogService::instance();
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    auto* third = new QLabel(QStringLiteral("third"));
    service.open(first, DialogOptions().withTag(QStringLiteral("AIDialog")));
    service.open(second);
    service.open(third, DialogOptions().withTag(QStringLiteral("other")));
    ASSERT_EQ(service.dialogCount(), 3);
    EXPECT_EQ(service.topDialog(), third);

    EXPECT_TRUE(service.dismissTag(QStringLiteral("AIDialog")));
    EXPECT_FALSE(service.isShown(QStringLiteral("AIDialog")));
    EXPECT_EQ(service.dialogCount(), 2);
    EXPECT_FALSE(service.dismissTag(QStringLiteral("AIDialog")));

    // `third` is now on top, so it is the one to go and the untagged `second` remains.
    EXPECT_TRUE(service.dismiss());
    EXPECT_EQ(service.topDialog(), second);
    EXPECT_FALSE(service.isShown(QStringLiteral("other")));
}

TEST_F(DialogServiceTest, AnAwaitedDialogYieldsTheValueItClosesWith) {
    auto& service = DialogService::instance();
    // The optional tells a caller that is still waiting from a dialog that closed with an invalid
    // QVariant.
    std::optional<QVariant> result;
    auto body = [&]() -> QCoro::Task<> { result = co_await service.show(new QLabel(QStringLiteral("ask"))); };
    auto task = body();
    ASSERT_EQ(service.dialogCount(), 1);
    service.dismiss(true);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QVariant(true));
}

// Each case opens one dialog and clicks the layer around the content: one dialog is left where the
// mask may not close it, and none where it may.
TEST_F(DialogServiceTest, TheMaskClosesTheDialogOnlyWhenAllowed) {
    auto& service = DialogService::instance();
    struct Case {
        bool clickMaskDismiss;
        int dialogsLeft;
    };
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        auto* content = new QLabel(QStringLiteral("content"));
        content->setFixedSize(100, 60);
        service.open(content, DialogOptions().maskDismiss(c.clickMaskDismiss));
        QWidget* layer = content->parentWidget();
        ASSERT_NE(layer, nullptr);
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));  // outside the content
        EXPECT_EQ(service.dialogCount(), c.dialogsLeft) << "clickMaskDismiss " << c.clickMaskDismiss;
        QTest::mouseClick(content, Qt::LeftButton);  // inside never closes
        EXPECT_EQ(service.dialogCount(), c.dialogsLeft);
        // Closes the dialog that the forbidding case leaves open, so that each case starts with a
        // count of zero.
        while (service.dismiss()) {
        }
    }
}

// The second call must change the text of the overlay that is there and not stack another. The
// overlay is found by its object name, so renaming it breaks this test. One `dismissLoading` ends
// both calls, which means they are not counted.
TEST_F(DialogServiceTest, OneLoadingOverlayWhoseTextCanChange) {
    auto& service = DialogService::instance();
    service.showLoading(QStringLiteral("翻译中..."));
    service.showLoading(QStringLiteral("加载中..."));
    EXPECT_TRUE(service.isLoading());
    EXPECT_EQ(service.loadingText(), QStringLiteral("加载中..."));
    EXPECT_EQ(host.findChildren<QWidget*>(QStringLiteral("loadingOverlay")).size(), 1);
    service.dismissLoading();
    EXPECT_FALSE(service.isLoading());
}

}  // namespace

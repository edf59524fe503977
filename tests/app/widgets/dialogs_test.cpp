// The confirmation dialog and the alert.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"
#include "support/test_env.h"
#include "widget/dialog.h"
#include "widget/my_dialog/my_dialog.h"

using ferrolux_test::WaitUntil;

namespace {

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        S::load(QLocale(QLocale::Chinese, QLocale::China));
        host = std::make_unique<QWidget>();
        host->resize(400, 600);
        host->show();
        platform::DialogService::instance().install(host.get());
    }
    void TearDown() override {
        while (platform::DialogService::instance().dismiss()) {
        }
        QTest::qWait(300);
    }
    std::unique_ptr<QWidget> host;
};

TEST_F(Dialogs, ConfirmShowsTheSureTitleOrTheDefault) {
    struct Case {
        std::optional<QString> sureTitle;
        QString shown;
    };
    const Case cases[] = {{std::nullopt, QStringLiteral("确定")}, {QStringLiteral("去设置"), QStringLiteral("去设置")}};
    for (const auto& c : cases) {
        QWidget* card = showConfirmDialog(nullptr, host.get(), QStringLiteral("要删除吗？"), c.sureTitle);
        EXPECT_EQ(card->findChild<QPushButton*>("confirmSure")->text(), c.shown);
        EXPECT_EQ(card->findChild<QPushButton*>("confirmCancel")->text(), QStringLiteral("取消"));
        EXPECT_EQ(card->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("提示"));
        EXPECT_EQ(card->width(), 400 - 60);
        platform::DialogService::instance().dismiss();
    }
}

TEST_F(Dialogs, ConfirmButtonsCloseAndOnlySureCalls) {
    int calls = 0;
    QWidget* card = showConfirmDialog([&] { ++calls; }, host.get(), QStringLiteral("确认？"));
    QPointer<QWidget> guard(card);
    QTest::mouseClick(card->findChild<QPushButton*>("confirmCancel"), Qt::LeftButton);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(platform::DialogService::instance().dialogCount(), 0);

    card = showConfirmDialog([&] { ++calls; }, host.get(), QStringLiteral("确认？"));
    QTest::mouseClick(card->findChild<QPushButton*>("confirmSure"), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(platform::DialogService::instance().dialogCount(), 0);
}

TEST_F(Dialogs, TappingTheMaskClosesWithoutConfirming) {
    int calls = 0;
    showConfirmDialog([&] { ++calls; }, host.get(), QStringLiteral("确认？"));
    ASSERT_EQ(platform::DialogService::instance().dialogCount(), 1);
    QTest::qWait(250);
    QWidget* target = host->childAt(QPoint(5, 5));
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(host.get(), QPoint(5, 5)));
    EXPECT_TRUE(WaitUntil([] { return platform::DialogService::instance().dialogCount() == 0; }, 15000));
    EXPECT_EQ(calls, 0);
}

TEST_F(Dialogs, LongMessageStaysWithinEightTenthsOfTheScreen) {
    QWidget* card = showConfirmDialog(nullptr, host.get(), QStringLiteral("很长的消息。").repeated(400));
    EXPECT_LE(card->height(), int(600 * 0.8));
    EXPECT_GE(card->height(), 200);
    QWidget* shortCard = showConfirmDialog(nullptr, host.get(), QStringLiteral("短"));
    EXPECT_GE(shortCard->height(), 200);
}

struct AlertCase {
    const char* button;
    std::optional<bool> result;
};

TEST_F(Dialogs, AlertAnswersWithItsButtons) {
    const AlertCase cases[] = {{"alertSure", true}, {"alertCancel", false}, {nullptr, std::nullopt}};
    for (const auto& c : cases) {
        std::optional<std::optional<bool>> answer;
        auto task = [&]() -> QCoro::Task<> { answer = co_await MyDialog::showAlert(QStringLiteral("删除这条消息？")); };
        auto running = task();
        ASSERT_TRUE(WaitUntil([] { return platform::DialogService::instance().dialogCount() == 1; }, 15000));
        QWidget* card = platform::DialogService::instance().topDialog();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->findChild<QLabel*>("alertTitle")->text(), QStringLiteral("删除这条消息？"));
        if (c.button) {
            QTest::mouseClick(card->findChild<QPushButton*>(c.button), Qt::LeftButton);
        } else {
            platform::DialogService::instance().dismiss();  // closed by other means
        }
        ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }, 15000));
        EXPECT_EQ(*answer, c.result);
        QCoro::waitFor(std::move(running));
    }
}

}  // namespace

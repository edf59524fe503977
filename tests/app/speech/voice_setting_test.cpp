// The voice settings page: the marks follow the stored voice; choosing goes through the ad
// prompt; "重置" clears the choice without one.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "platform/navigator/navigator.h"
#include "view/mine/mine_page.h"
#include "view/mine/setting_page.h"
#include "view/settings/voice_setting.h"

namespace {

using ferrolux_test::WaitUntil;

// Shows the voice settings page in a host widget, clicks it as a user would and compares its marks
// with the voice stored in UserTools. Each test starts with no stored voice and with the dialog
// service installed on the host, so the ad prompt can be found as the top dialog. The helpers find
// rows and buttons by object name and read the "chosen" property. A test that writes the stored
// voice itself must call refresh, because the page was built earlier. The last test brings its own
// pages in a Navigator.
class VoiceSettingPage : public ::testing::Test {
protected:
    void SetUp() override {
        S::loadName(QStringLiteral("zh_CN"));
        // Getting UserTools is asynchronous. It is waited for here because the next line already
        // uses it.
        QCoro::waitFor(UserTools::getInstance());
        // Clears what an earlier test may have stored. This comes before the page is built, so
        // that the page starts with the default marks.
        ASSERT_TRUE(AppConfig::userTools()->setVoice(QString()));
        host = std::make_unique<QWidget>();
        host->resize(480, 800);
        platform::DialogService::instance().install(host.get());
        page = new VoiceSetting(host.get());
        page->resize(480, 800);
        host->show();
    }
    void TearDown() override {
        // dismiss closes one dialog per call and returns false when none is left. This runs while
        // the host they were installed on still exists.
        while (platform::DialogService::instance().dismiss()) {}
        host.reset();
    }

    // A row that cannot be found counts as not chosen.
    bool chosen(const QString& objectName) const {
        auto* row = page->findChild<QWidget*>(objectName);
        return row && row->property("chosen").toBool();
    }
    QList<QWidget*> defaultRows() const { return page->findChildren<QWidget*>(QStringLiteral("defaultVoiceRow")); }
    int chosenListRows() const {
        int n = 0;
        // Each chosen row adds 1, as bool converts to 0 or 1. The default rows have another object
        // name and are not counted here.
        for (const auto& [name, value] : VoiceSetting::voiceList()) n += chosen(QStringLiteral("voiceRow_") + value);
        return n;
    }
    QPushButton* reset() const { return page->findChild<QPushButton*>(QStringLiteral("voiceSettingReset")); }
    // Gives null while no dialog is open, so that a test can poll with it until the prompt
    // appears.
    QPushButton* promptButton(const char* name) const {
        QWidget* top = platform::DialogService::instance().topDialog();
        return top ? top->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    // Returns void because a fatal gtest assertion leaves its function with a plain return.
    void tapRow(const QString& value) {
        auto* row = page->findChild<QWidget*>(QStringLiteral("voiceRow_") + value);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    }

    std::unique_ptr<QWidget> host;
    // A child of host, which deletes it, so the pointer is valid only until TearDown resets host.
    VoiceSetting* page = nullptr;
};

TEST_F(VoiceSettingPage, WithoutAStoredVoiceTheDefaultsAreChosen) {
    EXPECT_EQ(VoiceSetting::voiceList().size(), 23);
    ASSERT_EQ(defaultRows().size(), 2);
    // Both default rows are marked together, while a chosen voice marks a single row of the list.
    for (QWidget* row : defaultRows()) EXPECT_TRUE(row->property("chosen").toBool());
    EXPECT_EQ(chosenListRows(), 0);
    EXPECT_FALSE(reset()->isVisible());
}

TEST_F(VoiceSettingPage, ConfirmingTheAdPromptStoresAndMarksTheVoice) {
    tapRow(QStringLiteral("aiyu"));
    ASSERT_TRUE(WaitUntil([&] { return promptButton("confirmSure") != nullptr; }));
    auto* message = platform::DialogService::instance().topDialog()->findChild<QLabel*>(QStringLiteral("confirmMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(QStringLiteral("广告")));
    QTest::mouseClick(promptButton("confirmSure"), Qt::LeftButton);

    // The stored value is waited for first and the mark second, as neither has to be there right
    // after the click.
    ASSERT_TRUE(WaitUntil([&] { return AppConfig::userTools()->getVoice() == QStringLiteral("aiyu"); }));
    ASSERT_TRUE(WaitUntil([&] { return chosen(QStringLiteral("voiceRow_aiyu")); }));
    EXPECT_EQ(chosenListRows(), 1);
    for (QWidget* row : defaultRows()) EXPECT_FALSE(row->property("chosen").toBool());
    EXPECT_TRUE(reset()->isVisible());

    // The choice survives a new page.
    VoiceSetting again(host.get());
    // Searched in the new page directly, because chosen() looks only into the fixture's page. No
    // refresh is needed: the constructor reads the stored voice.
    EXPECT_TRUE(again.findChild<QWidget*>(QStringLiteral("voiceRow_aiyu"))->property("chosen").toBool());
}

TEST_F(VoiceSettingPage, CancellingThePromptKeepsTheStoredVoice) {
    ASSERT_TRUE(AppConfig::userTools()->setVoice(QStringLiteral("dahu")));
    // The voice was stored without the page's knowledge, so the marks have to be brought up to
    // date before the tap.
    page->refresh();
    tapRow(QStringLiteral("siqi"));
    ASSERT_TRUE(WaitUntil([&] { return promptButton("confirmCancel") != nullptr; }));
    QTest::mouseClick(promptButton("confirmCancel"), Qt::LeftButton);
    // Leaves time for a late change, so that the checks below do not pass merely because they ran
    // too early.
    QTest::qWait(50);
    EXPECT_EQ(AppConfig::userTools()->getVoice(), QStringLiteral("dahu"));
    EXPECT_TRUE(chosen(QStringLiteral("voiceRow_dahu")));
    EXPECT_FALSE(chosen(QStringLiteral("voiceRow_siqi")));
}

TEST_F(VoiceSettingPage, ResetClearsTheChoiceWithoutAPrompt) {
    ASSERT_TRUE(AppConfig::userTools()->setVoice(QStringLiteral("stella")));
    page->refresh();
    ASSERT_TRUE(reset()->isVisible());
    QTest::mouseClick(reset(), Qt::LeftButton);
    // Checked straight after the click, without waiting: the reset takes effect within the click
    // itself and leaves no dialog open.
    EXPECT_EQ(platform::DialogService::instance().dialogCount(), 0);
    EXPECT_EQ(AppConfig::userTools()->getVoice(), QString());
    EXPECT_FALSE(reset()->isVisible());
    for (QWidget* row : defaultRows()) EXPECT_TRUE(row->property("chosen").toBool());
}

TEST_F(VoiceSettingPage, IsOpenedFromTheMinePageAndClosedByItsBackButton) {
    platform::Navigator navigator;
    navigator.resize(480, 800);
    auto* mine = new MinePage();
    navigator.replaceAll(mine);
    navigator.show();
    // Mine → settings → the sound effect entry.
    auto* settings = mine->findChild<QPushButton*>(QStringLiteral("mineTileSettings"));
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return qobject_cast<SettingPage*>(navigator.top()) != nullptr; }));
    // The next click waits until the page change has ended, so that it reaches a page at rest.
    ASSERT_TRUE(WaitUntil([&] { return !navigator.isAnimating(); }));
    auto* entry = navigator.top()->findChild<QPushButton*>(QStringLiteral("settingVoice"));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return qobject_cast<VoiceSetting*>(navigator.top()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return !navigator.isAnimating(); }));
    auto* back = navigator.top()->findChild<QPushButton*>(QStringLiteral("voiceSettingBack"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    // Back leaves one page only: the settings page is on top again, not the mine page.
    EXPECT_TRUE(WaitUntil([&] { return qobject_cast<SettingPage*>(navigator.top()) != nullptr; }));
}

}  // namespace

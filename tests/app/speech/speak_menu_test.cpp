// The small "机器朗读" popup over a view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "fake_tts.h"
#include "platform/engine/services.h"
#include "support/test_env.h"
#include "utils/wenanutil.h"

namespace {

// Checks the popup from outside: openPopup searches the application's top-level windows for a
// visible one with the right object name, so the tests need no pointer from WenAnUtil. The first
// test expects no window for a view that is hidden or null. The second clicks the item and follows
// the text into a FakeTts registered as the speech service.
QWidget* openPopup() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("speakMenu") && w->isVisible()) return w;
    return nullptr;
}

TEST(SpeakMenu, AViewNotOnScreenOpensNothing) {
    QWidget page;
    auto* hidden = new QLabel(QStringLiteral("text"), &page);  // page never shown
    WenAnUtil::showSpeakMenu(hidden, &page, QStringLiteral("你好"));
    WenAnUtil::showSpeakMenu(nullptr, &page, QStringLiteral("你好"));
    QTest::qWait(20);
    EXPECT_EQ(openPopup(), nullptr);
}

TEST(SpeakMenu, ChoosingTheItemReadsTheTextWithTheSystemVoice) {
    auto tts = std::make_shared<FakeTts>();
    platform::Services::provide<platform::TextToSpeech>(tts);
    QWidget page;
    page.resize(300, 200);
    auto* bubble = new QLabel(QStringLiteral("bubble"), &page);
    bubble->setGeometry(20, 40, 120, 30);
    page.show();
    // The popup opens only over a view on screen, so the page has to be exposed before it is asked
    // for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    WenAnUtil::showSpeakMenu(bubble, &page, QStringLiteral("今天天气很好"));
    QWidget* popup = nullptr;
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return (popup = openPopup()) != nullptr; }));
    auto* item = popup->findChild<QLabel*>(QStringLiteral("speakMenuItem"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("机器朗读"));

    QTest::mouseClick(item, Qt::LeftButton);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return !tts->spoken.isEmpty(); }));
    EXPECT_TRUE(tts->spoken[0].contains(QStringLiteral("今天天气很好")));
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return openPopup() == nullptr; }));
    // Services is reached through static calls, so the fake would stay registered after this test
    // without the removal.
    platform::Services::remove<platform::TextToSpeech>();
}

}  // namespace

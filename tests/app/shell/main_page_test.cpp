// The five-tab shell: labels in each language, the onboarding decision, the server probe's
// result, and the ways the tab changes (and does not).
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "generated/l10n.h"
#include "main.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/navigator/navigator.h"
#include "platform/prefs/preferences.h"
#include "providers/translate_ai_provider.h"
#include "store/translate_ai_store.h"
#include "support/test_env.h"
#include "tools/onboarding_tools.h"
#include "tools/user_tools.h"
#include "view/home/home_page.h"
#include "view/main_page.h"
#include "view/mine/mine_page.h"
#include "view/translate_ai/ai_chat_page.h"
#include "view/translate_ai/translate_page.h"

namespace {

// Answers every probe with `result`.
void setProbe(std::optional<QStringList> result) {
    // The answer is copied into the closure kept in the page class's hook. The body never
    // suspends, and a QCoro task starts at once, so the capture is read while the closure exists;
    // a co_await added before it could resume after a later setProbe has replaced that closure.
    MainPage::serverProbe() = [result](QStringList) -> QCoro::Task<std::optional<QStringList>> { co_return result; };
}

// Puts shared process-wide state at a known point before each test: Chinese strings, a probe that
// answers with the server already in use, and no global navigator. There is no TearDown, so other
// changes, such as the current server, last into the next test.
class MainPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        S::loadName(QStringLiteral("zh_CN"));
        setProbe(QStringList{AppConfig::currentServer()});
        platform::Navigator::setGlobal(nullptr);
    }
};

QString labelOf(QWidget* item) {
    const auto labels = item->findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

TEST_F(MainPageTest, TabLabelsFollowTheInterfaceLanguage) {
    struct Case {
        const char* locale;
        QStringList labels;
    };
    const Case cases[] = {
        {"zh_CN", {"学习", "翻译", "语法", "问米澜", "我的"}},
        {"zh_TW", {"學習", "翻譯", "文法", "問米澜", "我的"}},
        {"en_US", {"Study", "Trans", "Gram", "Ask", "Mine"}},
    };
    for (const Case& c : cases) {
        S::loadName(QString::fromLatin1(c.locale));
        MainPage page;
        EXPECT_EQ(page.tabTitles(), c.labels) << c.locale;
        for (int i = 0; i < MainPage::kTabCount; ++i) EXPECT_EQ(labelOf(page.tabItem(i)), c.labels[i]) << c.locale;
    }
}

TEST_F(MainPageTest, OnboardingOpensByStoredStepAndGrade) {
    UserTools* tools = QCoro::waitFor(UserTools::getInstance());
    ASSERT_NE(tools, nullptr);
    platform::Preferences* prefs = platform::Preferences::shared();
    struct Case {
        std::optional<OnboardingStep> step;  // nullopt: nothing stored
        qint64 grade;
        QString pushed;  // object name of the pushed page; empty: nothing pushed
    };
    // At gradeSelection the grade decides: 0 pushes the page, 3 pushes nothing. With no stored
    // step the welcome page comes even though a grade of 3 is set.
    const Case cases[] = {
        {OnboardingStep::welcome, 0, QStringLiteral("welcomeIntroPage")},
        {std::nullopt, 3, QStringLiteral("welcomeIntroPage")},
        {OnboardingStep::gradeSelection, 0, QStringLiteral("gradeSelectionPage")},
        {OnboardingStep::gradeSelection, 3, QString()},
        {OnboardingStep::learningGoals, 0, QString()},
        {OnboardingStep::firstTasks, 0, QString()},
        {OnboardingStep::completed, 0, QString()},
    };
    for (const Case& c : cases) {
        if (c.step) {
            OnboardingTools::setOnboardingStep(*c.step);
        } else {
            // The row before this one stored welcome; without removing the key that step would
            // still be read, and the unset case would not be tested.
            prefs->remove(OnboardingTools::kStepKey);
        }
        tools->setPublishGradeId(c.grade);
        platform::Navigator navigator;
        navigator.resize(400, 300);
        platform::Navigator::setGlobal(&navigator);
        QElapsedTimer sinceStart;
        sinceStart.start();
        // Stays -1 when no push is seen, so a timeout below also fails the 500 ms check.
        qint64 pushedAfter = -1;
        navigator.replaceAll(new MainPage());
        // Connected after replaceAll, so a signal sent while the root page is put in place is not
        // taken for the onboarding push; only the first push is timed.
        QObject::connect(&navigator, &platform::Navigator::pagePushed, &navigator, [&] {
            if (pushedAfter < 0) pushedAfter = sinceStart.elapsed();
        });
        if (c.pushed.isEmpty()) {
            // Nothing signals that no page is coming, so this waits past the 500 ms before which
            // no push may happen, leaving 300 ms for a wrong one to show up.
            QTest::qWait(800);
        } else {
            ferrolux_test::WaitUntil([&] { return navigator.depth() > 1; }, 15000);
            EXPECT_GE(pushedAfter, 500) << "nothing before 500 ms";
        }
        const QString pushed = navigator.depth() > 1 ? navigator.top()->objectName() : QString();
        EXPECT_EQ(pushed, c.pushed) << "step " << (c.step ? static_cast<int>(*c.step) : -1) << " grade " << c.grade;
        // The navigator dies at the end of this iteration; the global pointer must not outlive it.
        platform::Navigator::setGlobal(nullptr);
    }
}

TEST_F(MainPageTest, AProbeFiresTheServerEventOnlyWhenTheCurrentServerChanges) {
    int events = 0;
    QObject owner;
    AppConfig::eventBus()->on(&owner, QStringLiteral("apiServerListUpdateSuccess"), [&](const QVariant&) { ++events; });
    AppConfig::currentServer() = QStringLiteral("https://s1.localhost");
    QStringList& shared = AppConfig::avaliableServers();
    const QStringList* sharedAddress = &shared;

    struct Case {
        std::optional<QStringList> found;
        QString current;
        int events;
    };
    // The rows run in order, and each starts from the server the previous one left. Row two moves
    // from s1 to the first entry, s2; row three passes over the leading http entry for the https
    // s1; row four has no https entry, so its first one is taken. Each of these moves gives one
    // event.
    const Case cases[] = {
        {QStringList{"https://s1.localhost", "https://s2.localhost"}, "https://s1.localhost", 0},
        {QStringList{"https://s2.localhost", "https://s1.localhost"}, "https://s2.localhost", 1},
        {QStringList{"http://plain.localhost", "https://s1.localhost"}, "https://s1.localhost", 1},
        {QStringList{"http://a.localhost", "http://b.localhost"}, "http://a.localhost", 1},
        {std::nullopt, "http://a.localhost", 0},  // nothing answered: everything kept
    };
    MainPage page;
    // Gives work started by the page's construction time to finish, so that its events are dropped
    // by the reset below and not counted in the first row.
    QTest::qWait(50);
    events = 0;
    for (const Case& c : cases) {
        // A copy, because shared refers to the live list: in the nullopt row, comparing shared
        // with itself would hold whatever the probe did.
        const QStringList before = shared;
        setProbe(c.found);
        QCoro::waitFor(page._testUrl());
        QTest::qWait(30);  // the bus delivers later
        EXPECT_EQ(AppConfig::currentServer(), c.current);
        EXPECT_EQ(events, c.events) << c.current.toStdString();
        EXPECT_EQ(shared, c.found ? *c.found : before);
        events = 0;
    }
    EXPECT_EQ(&AppConfig::avaliableServers(), sharedAddress);  // the list object stays the same
}

TEST_F(MainPageTest, AskTapAndTabSwitchLandOnAskAndDraggingNeverChangesTabs) {
    MainPage page;
    page.resize(980, 730);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    QTest::mouseClick(page.tabItem(MainPage::kAskTab), Qt::LeftButton);
    EXPECT_EQ(page.tabIndex(), 3);
    EXPECT_EQ(page.currentPage(), page.askPage());

    QTest::mouseClick(page.tabItem(0), Qt::LeftButton);
    ASSERT_EQ(page.tabIndex(), 0);
    page._doSwitchTab(ChatChannel::kimi);
    EXPECT_EQ(page.tabIndex(), 3);
    EXPECT_EQ(page.currentPage(), page.askPage());
    EXPECT_TRUE(translateAIStore()->channelChosen);
    EXPECT_EQ(translateAIStore()->aiChannel(), ChatChannel::kimi);
    EXPECT_EQ(page.askPage()->channel(), ChatChannel::kimi);

    // A drag across the page area, either way, leaves the tab alone.
    for (const auto& [from, to] : {std::pair{QPoint(800, 300), QPoint(50, 300)}, std::pair{QPoint(50, 300), QPoint(800, 300)}}) {
        // Ask is tab 3 with a neighbour on both sides, so a swipe in either direction would have a
        // tab to go to.
        QWidget* area = page.currentPage();
        QTest::mousePress(area, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(area, from + (to - from) * step / 10, 5);
        QTest::mouseRelease(area, Qt::LeftButton, {}, to);
        EXPECT_EQ(page.tabIndex(), 3);
    }
}

TEST_F(MainPageTest, OnlyTheVisibleTabIsBuiltForTheFirstFrameAndEveryPageIsKeptOnceMade) {
    MainPage page;
    page.resize(980, 730);
    auto* area = page.findChild<QStackedWidget*>(QStringLiteral("tabPages"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->count(), 1) << "pages other than the visible tab made before the first frame";
    EXPECT_NE(qobject_cast<HomePage*>(page.currentPage()), nullptr);

    // A tab switched to before the others are made builds its own page at once.
    QTest::mouseClick(page.tabItem(2), Qt::LeftButton);
    auto* grammar = qobject_cast<AiChatPage*>(page.currentPage());
    ASSERT_NE(grammar, nullptr);
    // Becomes null if the page is deleted, so the comparison at the end also fails when a new page
    // happens to reuse the old address.
    QPointer<AiChatPage> grammarAlive(grammar);

    // After the first frame the remaining pages follow without a tap.
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return area->count() == MainPage::kTabCount; }, 15000));

    struct Case {
        int tab;
        bool (*is)(QWidget*);
    };
    const Case cases[] = {
        {0, [](QWidget* w) { return qobject_cast<HomePage*>(w) != nullptr; }},
        {1, [](QWidget* w) { return qobject_cast<TranslatePage*>(w) != nullptr; }},
        {2, [](QWidget* w) { return qobject_cast<AiChatPage*>(w) != nullptr; }},
        {3, [](QWidget* w) { return qobject_cast<AiChatPage*>(w) != nullptr; }},
        {4, [](QWidget* w) { return qobject_cast<MinePage*>(w) != nullptr; }},
    };
    // Filled in the first round, where the comparison below is trivially true; the second round is
    // the one that detects a rebuilt page.
    QWidget* first[MainPage::kTabCount] = {};
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            QTest::mouseClick(page.tabItem(c.tab), Qt::LeftButton);
            QWidget* shown = page.currentPage();
            ASSERT_TRUE(c.is(shown)) << "tab " << c.tab;
            EXPECT_TRUE(shown->isVisible()) << "tab " << c.tab;
            if (round == 0) first[c.tab] = shown;
            EXPECT_EQ(shown, first[c.tab]) << "tab " << c.tab << " rebuilt on a later switch";
        }
    }
    EXPECT_EQ(area->count(), MainPage::kTabCount);
    EXPECT_EQ(first[2], grammarAlive.data());
    // Tabs 2 and 3 both hold an AiChatPage, so the type checks above cannot tell them apart; this
    // makes sure they are two instances.
    EXPECT_NE(first[2], first[3]);
    EXPECT_EQ(first[3], page.askPage());
    EXPECT_EQ(first[0], page.homePage());
}

// Once started and settled, the shell draws nothing while nothing changes: no animation or
// timer repaints it.
TEST_F(MainPageTest, AnIdleShellDrawsNothing) {
    // At this step no onboarding page is pushed, which could otherwise cover the shell and paint
    // during the count.
    OnboardingTools::setOnboardingStep(OnboardingStep::completed);
    MyApp root;
    root.resize(980, 730);
    root.run();
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    MainPage* shell = root.mainPage();
    ASSERT_NE(shell, nullptr);
    auto* area = shell->findChild<QStackedWidget*>(QStringLiteral("tabPages"));
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return area->count() == MainPage::kTabCount; }));

    // Installed on the application, it sees events for widgets in any window and counts only
    // paints of `within` and its descendants. isAncestorOf is false for the widget itself, hence
    // the separate comparison. Returning false lets the event go on to its widget. `within` must
    // be set before installing, as the filter dereferences it.
    struct PaintCounter : QObject {
        QWidget* within = nullptr;
        int paints = 0;
        QDeadlineTimer sinceLast;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Paint && widget && (widget == within || within->isAncestorOf(widget))) {
                ++paints;
                sinceLast = QDeadlineTimer(500);
            }
            return false;
        }
    } counter;
    counter.within = &root;
    // A default-made QDeadlineTimer has already expired; starting it here demands 500 ms of quiet
    // even if no paint has come yet.
    counter.sinceLast = QDeadlineTimer(500);
    qApp->installEventFilter(&counter);
    // Settled: the start's own changes (loads, their messages) are over and have been drawn.
    const auto settled = [&] {
        const platform::DialogService& dialogs = platform::DialogService::instance();
        return dialogs.currentToast().isEmpty() && !dialogs.isLoading() && counter.sinceLast.hasExpired();
    };
    EXPECT_TRUE(ferrolux_test::WaitUntil(settled, 15000)) << "never settled";
    counter.paints = 0;
    // The condition is never true, so the wait runs to its limit, giving a stray timer or
    // animation the time to cause a paint.
    ferrolux_test::WaitUntil([] { return false; }, 2000);
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 0) << "repainted while idle";
}

}  // namespace

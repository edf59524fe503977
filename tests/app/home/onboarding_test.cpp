// Onboarding from the welcome pages to the study home loading the chosen grade, and the
// welcome pages' states.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "home_fixture.h"
#include "platform/event_bus/event_bus.h"
#include "platform/prefs/preferences.h"
#include "platform/widgets/page_view.h"
#include "store/home/home.h"
#include "support/test_env.h"
#include "tools/onboarding_tools.h"
#include "tools/user_tools.h"
#include "view/home/home_links.h"
#include "view/home/home_page.h"
#include "view/onboarding/grade_selection_page.h"
#include "view/onboarding/learning_goals_page.h"
#include "view/onboarding/welcome_intro_page.h"

using ferrolux_test::WaitUntil;

namespace {

// A demo gets a file to play only when video is true, and the number of demo buttons expected
// below depends on that. showOnIntro is set in each, so three demos make three welcome pages.
DemoVideo demo(const char* title, const char* introTitle, const char* iconType, const char* icon, bool video) {
    DemoVideo d;
    d.title = QString::fromUtf8(title);
    d.introTitle = QString::fromUtf8(introTitle);
    d.iconType = QString::fromUtf8(iconType);
    d.iconValue = QString::fromUtf8(icon);
    d.description = QStringLiteral("说明");
    if (video) d.videoFileName = QStringLiteral("demo.mp4");
    d.showOnIntro = true;
    return d;
}

void provideDemos(QList<DemoVideo> demos) {
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the
    // source stored here has to stay in place until the load that uses it has ended.
    HomeLinks::demoSource() = [demos]() -> QCoro::Task<QList<DemoVideo>> { co_return demos; };
}

class OnboardingTest : public HomeTest {
protected:
    void TearDown() override {
        HomeLinks::demoSource() = {};
        HomeTest::TearDown();
    }
    template <typename T>
    T* waitForTop() {
        T* page = nullptr;
        // qobject_cast gives null while another kind of page is on top, so this polls until the
        // wanted one arrives. After three seconds the result stays null, which the callers check
        // before using it.
        WaitUntil([&] { return (page = qobject_cast<T*>(navigator()->top())) != nullptr; }, 3000);
        return page;
    }
};

QList<qint64> tabIds(HomePage* home) {
    QList<qint64> out;
    for (const auto& s : home->store()->selectSubjectList()) out.append(s.id.value_or(-1));
    return out;
}

TEST_F(OnboardingTest, FromTheWelcomePagesToTheHomePageOnTheChosenGrade) {
    struct Case {
        const char* name;
        QStringList goals;
        QStringList subjects;    // tapped by name among the subjects shown (the first of each name)
        bool later;              // "稍后设置" on the subjects step
        QString choiceBefore;    // grade 3's subject choice before
        QString choiceAfter;
        QList<qint64> tabs;
    };
    // In the second case later() drops the tapped 数学, so grade 3 shows its default tabs 22, 25 and
    // 28. In the third, the stored choice 28 wins over the tapped 科学, whose id is 15001.
    const Case cases[] = {
        // 科学 is grade 3's own; the 数学 shown is grade 1's, which grade 3 does not hold.
        {"finished", {"exam_prep", "homework_help"}, {"科学", "数学"}, false, "", "15001", {15001}},
        {"subjects later", {"skill_improvement"}, {"数学"}, true, "", "22,25,28", {22, 25, 28}},
        {"a choice already there stays", {"exam_prep"}, {"科学"}, false, "28", "28", {28}},
    };
    provideDemos({demo("拍照", "", "material", "camera_alt", true), demo("翻译", "翻译介绍", "material", "translate", false)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each round has to remove what the round before it
        // stored.
        platform::Preferences::shared()->remove(QStringList{UserTools::kSubjectListKey, UserTools::kGradeIdKey,
                                                            OnboardingTools::kStepKey, OnboardingTools::kGoalsKey,
                                                            OnboardingTools::kSubjectsKey});
        if (!c.choiceBefore.isEmpty()) UserTools::instance()->setSelectSubjectIdList(c.choiceBefore, QStringLiteral("21"));
        // Launch count 1 keeps the grade picker and the quick start menu from opening by
        // themselves over the pages under test.
        platform::Preferences::shared()->setInt(UserTools::kLaunchCountKey, 1);
        auto* home = new HomePage({});
        navigator()->replaceAll(home);
        // With no stored grade the home page starts on the first one, id 1. Waiting for it shows
        // that grade 21 at the end is a real change.
        ASSERT_TRUE(WaitUntil([&] { return home->store()->selectGrade().id == 1; }, 15000));
        navigator()->open(new WelcomeIntroPage());

        auto* welcome = waitForTop<WelcomeIntroPage>();
        ASSERT_NE(welcome, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return welcome->items().size() == 2; }, 15000));
        QTest::qWait(300);
        saveShot(navigator(), "onboarding-welcome.png");
        // Two demos make two pages: this click turns to the last one, where the button changes its
        // text, and the next click leaves the welcome page.
        QTest::mouseClick(welcome->nextButton(), Qt::LeftButton);  // 下一步
        EXPECT_EQ(welcome->nextButton()->text(), QStringLiteral("开始使用"));
        QTest::mouseClick(welcome->nextButton(), Qt::LeftButton);  // 开始使用

        auto* goals = waitForTop<LearningGoalsPage>();
        ASSERT_NE(goals, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return navigator()->depth() == 2; }, 15000)) << "the goals page stands in the welcome page's place";
        for (const QString& g : c.goals) goals->toggleGoal(g);
        QTest::qWait(300);
        saveShot(navigator(), "onboarding-goals.png");
        goals->_handleNext();
        ASSERT_EQ(goals->step(), 1);
        ASSERT_TRUE(WaitUntil([&] { return !goals->isLoading() && !goals->subjects().isEmpty(); }, 15000));
        EXPECT_FALSE(goals->primaryButton()->isEnabled()) << "no subject yet";
        // Ids are collected first and toggled afterwards, so the subjects are not being walked
        // while the page changes. They keep the order of c.subjects, which the stored preferences
        // are compared with below.
        QList<qint64> tapped;
        for (const QString& name : c.subjects)
            for (const auto& s : goals->subjects())
                if (s.name == name) {
                    tapped << s.id.value();
                    break;
                }
        for (qint64 id : tapped) goals->toggleSubject(id);
        QTest::qWait(100);
        saveShot(navigator(), "onboarding-subjects.png");
        if (c.later) {
            goals->later();
        } else {
            EXPECT_TRUE(goals->primaryButton()->isEnabled());
            goals->_handleNext();
        }

        auto* grade = waitForTop<GradeSelectionPage>();
        ASSERT_NE(grade, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !grade->isLoading() && navigator()->depth() == 2; }, 15000));
        // later() gives up the whole questionnaire: not even the goals ticked in the first step
        // are kept, and the step does not move on to gradeSelection.
        EXPECT_EQ(OnboardingTools::getLearningGoals(), c.later ? QStringList() : c.goals);
        EXPECT_EQ(OnboardingTools::getSubjectPreferencesAsIds(), c.later ? QList<qint64>() : tapped);
        EXPECT_EQ(OnboardingTools::getOnboardingStep(), c.later ? OnboardingStep::welcome : OnboardingStep::gradeSelection);
        EXPECT_FALSE(grade->confirmButton()->isEnabled());
        // The index counts from zero, so 2 is the third grade, whose id is the 21 checked below.
        grade->choose(2);  // 三年级
        QTest::qWait(100);
        saveShot(navigator(), "onboarding-grade.png");
        ASSERT_TRUE(grade->confirmButton()->isEnabled());
        QTest::mouseClick(grade->confirmButton(), Qt::LeftButton);

        // The lambda after << runs only when the assertion fails and then names the pages still
        // open.
        ASSERT_TRUE(WaitUntil([&] { return navigator()->depth() == 1; }, 15000)) << [&] {
            QStringList pages;
            for (QWidget* p : navigator()->pages()) pages << p->objectName();
            return pages.join(QLatin1Char(' ')).toStdString();
        }();
        EXPECT_EQ(OnboardingTools::getOnboardingStep(), OnboardingStep::completed);
        EXPECT_EQ(UserTools::instance()->getPublishGradeId(), 21);
        // home is the page opened at the start of the round, so it has to pick up the new grade
        // without being built again. Grade and tabs are awaited together, because the right grade
        // alone does not show that its subjects have loaded.
        ASSERT_TRUE(WaitUntil([&] { return home->store()->selectGrade().id == 21 && tabIds(home) == c.tabs; }, 15000));
        EXPECT_EQ(UserTools::instance()->getSelectSubjectIdList(QStringLiteral("21")), c.choiceAfter);
    }
}

TEST_F(OnboardingTest, WelcomePagesFollowTheirDemos) {
    struct Case {
        const char* name;
        QList<DemoVideo> demos;
        bool fails;
        QString counter;
        QString button;
        bool skip;
        // Counted over all pages, not just the one showing: with three demos the first page is up,
        // yet the single button belongs to the second.
        int demoButtons;
    };
    const Case cases[] = {
        {"one", {demo("拍照", "", "asset", "", true)}, false, "1/1", "开始使用", false, 1},
        {"three", {demo("a", "", "material", "chat", false), demo("b", "", "x", "y", true), demo("c", "", "", "", false)}, false, "1/3",
         "下一步", true, 1},
        {"none", {}, false, "0/0", "开始使用", false, 0},
        {"failing", {}, true, "0/0", "开始使用", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            HomeLinks::demoSource() = []() -> QCoro::Task<QList<DemoVideo>> {
                throw std::runtime_error("unreadable");
                // Never reached, but it makes this lambda a coroutine, so the exception comes out
                // when the task is awaited rather than at the call itself.
                co_return {};
            };
        } else {
            provideDemos(c.demos);
        }
        auto* page = new WelcomeIntroPage();
        navigator()->replaceAll(page);
        ASSERT_TRUE(WaitUntil([&] { return !page->isLoading(); }, 15000));
        EXPECT_EQ(page->counter()->text(), c.counter);
        EXPECT_EQ(page->nextButton()->text(), c.button);
        EXPECT_EQ(page->skipButton()->isVisible(), c.skip);
        EXPECT_EQ(page->findChildren<QPushButton*>(QStringLiteral("demoButton")).size(), c.demoButtons);
        // An empty list and a failed load both show 0/0 and the same button; only the error text
        // tells them apart.
        EXPECT_EQ(page->errorText().has_value(), c.fails);
        if (c.fails) {
            EXPECT_EQ(*page->errorText(), QStringLiteral("演示数据加载失败"));
        }
    }
    // On the second of three pages the first two segments are lit; keys turn the pages.
    provideDemos(cases[1].demos);
    auto* page = new WelcomeIntroPage();
    navigator()->replaceAll(page);
    ASSERT_TRUE(WaitUntil([&] { return page->items().size() == 3; }, 15000));
    QTest::keyClick(page->pageView(), Qt::Key_Right);
    EXPECT_EQ(page->counter()->text(), QStringLiteral("2/3"));
    QList<bool> lit;
    for (QWidget* s : page->segments()) lit << s->property("lit").toBool();
    EXPECT_EQ(lit, (QList<bool>{true, true, false}));
    EXPECT_EQ(page->items()[0].title, QStringLiteral("a"));
    // The second demo's icon "y" has no glyph of its own, so it gets the same one as an empty
    // value.
    EXPECT_EQ(WelcomeIntroPage::materialGlyph(page->items()[1].iconValue), WelcomeIntroPage::materialGlyph(QString()));
}

TEST_F(OnboardingTest, SubjectEmojiAndTheFixedGoals) {
    EXPECT_EQ(LearningGoalsPage::subjectEmoji(QStringLiteral("历史")), QStringLiteral("📚"));
    EXPECT_EQ(LearningGoalsPage::subjectEmoji(QStringLiteral("书法")), QStringLiteral("📚"));
    EXPECT_EQ(LearningGoalsPage::subjectEmoji(QStringLiteral("物理")), QString::fromUtf8("\xE2\x9A\x9B\xEF\xB8\x8F"));
    QStringList keys;
    for (const auto& g : LearningGoal::all()) keys << g.key;
    // Order counts as well as content. These keys are what toggleGoal takes and what is stored as
    // the learning goals, so a renamed key would no longer match choices already saved.
    EXPECT_EQ(keys, (QStringList{"homework_help", "exam_prep", "language_learning", "reading_comprehension",
                                 "knowledge_expansion", "skill_improvement"}));
}

}  // namespace

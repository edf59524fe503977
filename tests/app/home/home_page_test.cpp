// The study home against the devserver: grade, tabs and unit tiles; what opens by itself
// by the launch count; the mainland time zone and the textbook date rule; the grade switch
// on "publishSuccess"; unit replies of a subject no longer chosen.
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "home_fixture.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/prefs/preferences.h"
#include "platform/widgets/staggered_grid.h"
#include "store/home/home.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/home/home_page.h"
#include "view/home/work_list.h"
#include "view/player/audio_list_page.h"

using ferrolux_test::WaitUntil;

namespace {

QStringList names(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (auto* b : buttons) out << b->text();
    return out;
}

void setLaunchCount(qint64 n) { platform::Preferences::shared()->setInt(UserTools::kLaunchCountKey, n); }

class HomePageTest : public HomeTest {
protected:
    HomePage* open(std::function<void(ChatChannel)> onSwitch = {}) {
        auto* page = new HomePage(std::move(onSwitch));
        navigator()->replaceAll(page);
        return page;
    }
    static bool unitsAre(HomePage* page, const QList<qint64>& expected) { return ids(page->store()->detailList()) == expected; }
};

const QList<qint64> kChineseUnits = {23, 24, 123, 124, 125, 131, 220, 221, 222, 224, 15010, 15011, 15012, 15013};

TEST_F(HomePageTest, StoredGradeItsFirstThreeSubjectsAndTheUnitTiles) {
    UserTools::instance()->setPublishGradeId(21);
    setLaunchCount(1);
    HomePage* page = open();
    ASSERT_TRUE(WaitUntil([&] { return unitsAre(page, kChineseUnits); }, 15000));
    EXPECT_EQ(page->store()->selectGrade().name, QStringLiteral("三年级"));
    EXPECT_EQ(names(page->subjectTabs()), (QStringList{"语文", "数学", "英语"}));
    EXPECT_TRUE(page->subjectRow()->isVisible());
    EXPECT_FALSE(page->expandButton()->isVisible()) << "fewer than six tabs";
    EXPECT_EQ(page->grid()->columns(), 6);
    // Nothing opens by itself at the first start.
    QTest::qWait(300);
    EXPECT_EQ(platform::DialogService::instance().dialogCount(), 0);
    EXPECT_TRUE(!page->quickStartMenu() || !page->quickStartMenu()->isVisible());

    // The ninth tile opens the audio list of every unit but the word book.
    QWidget* ninth = page->grid()->cellAt(8);
    ASSERT_NE(ninth, nullptr);
    QTest::mouseClick(ninth, Qt::LeftButton);
    ASSERT_EQ(linksAsked().size(), 1);
    EXPECT_EQ(linksAsked().first(),
              "AudioListPage(三年级,语文,第一单元;三年级,语文,第二单元;三年级,语文,AI图片;三年级,语文,有声课本;"
              "三年级,语文,重点句子;三年级,语文,作文素材;三年级,语文,知识点;三年级,语文,习题解析;三年级,语文,照片存档;"
              "三年级,语文,课外阅读;三年级,语文,古诗词;三年级,语文,成语故事;三年级,语文,写字练习)");
    ASSERT_TRUE(WaitUntil([&] { return navigator()->depth() == 2; }, 15000));
    EXPECT_NE(qobject_cast<AudioListPage*>(navigator()->top()), nullptr);
    navigator()->pop();
    ASSERT_TRUE(WaitUntil([&] { return navigator()->depth() == 1; }, 15000));

    // Another tile opens its works, and the AI photo unit gets the AI button.
    AppConfig::currentCategoryId = 0;
    QTest::mouseClick(page->grid()->cellAt(2), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return navigator()->depth() == 2; }, 15000));
    auto* list = qobject_cast<WorkListPage*>(navigator()->top());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), QStringLiteral("AI图片"));
    EXPECT_EQ(list->tags(), (QStringList{"三年级", "语文", "AI图片"}));
    EXPECT_EQ(AppConfig::currentCategoryId, 123);
    EXPECT_EQ(list->floatButton()->objectName(), QStringLiteral("aiButton"));
}

TEST_F(HomePageTest, TilesFollowTheirPosition) {
    struct Case {
        int position;
        QRgb colour;
        const char* background;
    };
    const Case cases[] = {
        {0, 0xFF9370DB, "assets/home/1.png"},  {1, 0xFF5DADE2, "assets/home/2.png"},  {3, 0xFF304878, "assets/home/4.png"},
        {4, 0xFFF4A460, "assets/home/5.png"},  {7, 0xFF66CDAA, "assets/home/8.png"},  {8, 0xFFEF6D6D, "assets/home/9.png"},
        {9, 0xFF5DADE2, "assets/images/home/bg4.svg"}, {10, 0xFF5DADE2, "assets/images/home/bg5.svg"},
        {11, 0x00000000, "assets/images/home/bg6.svg"}, {20, 0x00000000, "assets/images/home/bg15.svg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HomePage::tileColor(c.position).rgba(), c.colour) << c.position;
        EXPECT_EQ(HomePage::tileBackground(c.position), QString::fromLatin1(c.background)) << c.position;
    }
    // A grade whose units all hold "单词" gives the audio list an empty text.
    EXPECT_EQ(HomePage::audioKeys("g", "s", {IdNameModel(1, "单词本"), IdNameModel(2, "英语单词")}), QString());
}

TEST_F(HomePageTest, LaunchCountDecidesWhatOpensByItself) {
    struct Case {
        qint64 count;
        bool picker;
        bool menu;
        bool lateRefresh;  // a refresh 1200 ms after "showFloatMenu"
    };
    const Case cases[] = {
        {0, true, false, false}, {1, false, false, false}, {2, false, true, true},
        {9, false, true, true},  {10, false, false, true},
    };
    UserTools::instance()->setPublishGradeId(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        setLaunchCount(c.count);
        HomePage* page = open();
        ASSERT_TRUE(WaitUntil([&] { return unitsAre(page, kChineseUnits); }, 15000));
        auto pickerShown = [] {
            QWidget* dialog = platform::DialogService::instance().topDialog();
            return dialog && dialog->objectName() == QStringLiteral("gradeExpand");
        };
        auto menuShown = [&] { return page->quickStartMenu() && page->quickStartMenu()->isVisible(); };
        // Loading the subjects and the start each ask for a refresh; the late one makes three.
        RefreshController* refreshes = page->store()->refreshController();
        const int expectedRefreshes = c.lateRefresh ? 3 : 2;
        // What should come is awaited. The late refresh comes 1200 ms after "showFloatMenu", whose
        // menu opens at once, so it also proves that a menu not shown stays away; without it,
        // what should not come gets the late refresh's time and more.
        EXPECT_TRUE(WaitUntil([&] {
            return (!c.picker || pickerShown()) && (!c.menu || menuShown()) &&
                   refreshes->refreshRequests() >= expectedRefreshes;
        }, 15000));
        if (!c.lateRefresh) QTest::qWait(1500);
        EXPECT_EQ(pickerShown(), c.picker);
        EXPECT_EQ(menuShown(), c.menu);
        EXPECT_EQ(refreshes->refreshRequests(), expectedRefreshes);
        if (page->quickStartMenu()) page->quickStartMenu()->close();
        while (platform::DialogService::instance().dismiss()) {
        }
    }
}

TEST_F(HomePageTest, GradePickerStoresTheChosenGradeAndLoadsItsTabs) {
    setLaunchCount(0);
    HomePage* page = open();
    ASSERT_TRUE(WaitUntil([&] { return platform::DialogService::instance().dialogCount() == 1; }, 15000));
    QWidget* panel = platform::DialogService::instance().topDialog();
    auto* third = panel->findChild<QPushButton*>(QStringLiteral("expandChip2"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->text(), QStringLiteral("三年级"));
    QTest::mouseClick(third, Qt::LeftButton);
    EXPECT_EQ(platform::DialogService::instance().dialogCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return unitsAre(page, kChineseUnits); }, 15000));
    EXPECT_EQ(UserTools::instance()->getPublishGradeId(), 21);
    EXPECT_EQ(names(page->subjectTabs()), (QStringList{"语文", "数学", "英语"}));
}

// The mainland time zone is read from the system (TZ here); the textbook item is hidden
// there before local midnight of 20 September 2025.
TEST_F(HomePageTest, MainlandTimeZoneAndTheTextbookDate) {
    struct Case {
        const char* tz;
        const char* nowUtc;
        bool mainland;
        bool library;
        const char* firstLink;
    };
    const Case cases[] = {
        {"Asia/Shanghai", "2025-09-19T15:59:00Z", true, false, "Deepseek"},  // 23:59 on the 19th in Shanghai
        {"Asia/Shanghai", "2025-09-19T16:00:00Z", true, true, "Deepseek"},   // midnight of the 20th there
        {"Europe/Berlin", "2025-09-01T10:00:00Z", false, true, "ChatGPT"},
    };
    const QByteArray savedTz = qgetenv("TZ");
    setLaunchCount(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        qputenv("TZ", c.tz);
        tzset();
        const QString zone = QCoro::waitFor(AppConfig::systemEnvironment().timeZoneName());
        AppConfig::isChinaTimezone = zone.contains(QStringLiteral("Asia/Shanghai"));
        EXPECT_EQ(AppConfig::isChinaTimezone, c.mainland) << zone.toStdString();
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(c.nowUtc), Qt::ISODate);
        HomePage::clock() = [now] { return now; };
        HomePage* page = open();
        EXPECT_EQ(page->_shouldHideTextbookMenuItem(), !c.library);
        EXPECT_EQ(page->links().value(1)->text(), QString::fromUtf8(c.firstLink));
        EXPECT_EQ(page->links().size(), c.mainland ? 5 : 7);
    }
    HomePage::clock() = [] { return QDateTime::currentDateTime(); };
    if (savedTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", savedTz);
    tzset();
    AppConfig::isChinaTimezone = false;
}

TEST_F(HomePageTest, QuickStartMenuItemsAndTheAskItem) {
    setLaunchCount(1);
    std::optional<ChatChannel> switched;
    HomePage* page = open([&](ChatChannel c) { switched = c; });
    QPointer<HomePage> guard(page);
    platform::fireAndForget([](QPointer<HomePage> p) -> QCoro::Task<> {
        if (p) co_await p->_showFloatMenu();
    }(guard));
    ASSERT_TRUE(WaitUntil([&] { return page->quickStartMenu() && page->quickStartMenu()->isVisible(); }, 15000));
    QStringList items;
    for (QAction* a : page->quickStartMenu()->actions()) items << a->objectName();
    EXPECT_EQ(items, (QStringList{"menuPhoto", "menuPdf", "menuAsk", "menuLibrary"}));
    page->quickStartMenu()->findChild<QAction*>(QStringLiteral("menuAsk"))->trigger();
    page->quickStartMenu()->close();
    ASSERT_TRUE(WaitUntil([&] { return switched.has_value(); }, 15000));
    EXPECT_EQ(*switched, ChatChannel::gemini);
    // A channel link switches with its own channel.
    switched.reset();
    QTest::mouseClick(page->links().value(5), Qt::LeftButton);  // Kimi
    ASSERT_TRUE(switched.has_value());
    EXPECT_EQ(*switched, ChatChannel::kimi);
}

TEST_F(HomePageTest, PublishSuccessInAnotherGradeLoadsThatGradesTabsBeforeChoosing) {
    setLaunchCount(1);
    HomePage* page = open();  // no stored grade: the first grade
    ASSERT_TRUE(WaitUntil([&] { return unitsAre(page, {3, 4}); }, 15000));
    UserTools* user = UserTools::instance();
    user->setSelectSubjectIdList(QStringLiteral("25,15001"), QStringLiteral("21"));
    user->setPublishGradeId(21);
    user->setPublishSubjectId(15001);
    AppConfig::eventBus()->fire(QStringLiteral("publishSuccess"));
    ASSERT_TRUE(WaitUntil([&] { return unitsAre(page, {15014, 15015}); }, 15000));
    EXPECT_EQ(page->store()->selectGrade().id, 21);
    EXPECT_EQ(names(page->subjectTabs()), (QStringList{"数学", "科学"}));
    EXPECT_EQ(page->store()->selectSubject().id, 15001);
    EXPECT_TRUE(page->subjectTabs().value(1)->isChecked());

    // A subject that is not among the tabs changes nothing more.
    user->setPublishSubjectId(28);
    const int before = page->store()->refreshController()->refreshRequests();
    AppConfig::eventBus()->fire(QStringLiteral("publishSuccess"));
    QTest::qWait(500);
    EXPECT_EQ(page->store()->selectSubject().id, 15001);
    EXPECT_EQ(page->store()->refreshController()->refreshRequests(), before);
}

TEST_F(HomePageTest, UnitsOfASubjectNoLongerChosenAreDropped) {
    UserTools::instance()->setPublishGradeId(21);
    setLaunchCount(1);
    HomePage* page = open();
    ASSERT_TRUE(WaitUntil([&] { return unitsAre(page, kChineseUnits); }, 15000));
    // The Chinese units answer late; meanwhile the pupil moves to Maths.
    ASSERT_TRUE(server().delay(QStringLiteral("GetZuoYeCategory/0/6/zh/22$"), 900, 1));
    RefreshController* refreshes = page->store()->refreshController();
    const int finishedBefore = refreshes->finishedRefreshes();
    page->store()->setCurrentSubjectIndex(0);
    page->refresh();
    QTest::qWait(100);
    QTest::mouseClick(page->subjectTabs().value(1), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return unitsAre(page, {26, 27}); }, 15000));
    // Each unit load ends its refresh: two finished ones mean the late Chinese reply has come and gone.
    ASSERT_TRUE(WaitUntil([&] { return refreshes->finishedRefreshes() >= finishedBefore + 2; }, 15000));
    EXPECT_TRUE(unitsAre(page, {26, 27}));
    EXPECT_EQ(page->store()->selectSubject().id, 25);
}

// Colours within a small distance count as the same.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24 &&
           a.alpha() > 0xC0;
}

// The subject row is hidden until the tabs arrive; its round buttons have their look once it
// shows, and follow the theme while shown.
TEST_F(HomePageTest, TheSubjectRowsRoundButtonsHaveTheirLookOnceTheRowShows) {
    UserTools::instance()->setPublishGradeId(21);
    setLaunchCount(1);
    HomePage* page = open();
    ASSERT_TRUE(WaitUntil([&] { return page->subjectRow()->isVisible(); }, 15000));
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        ThemeStore::setBrightnessOverride(brightness);
        QApplication::processEvents();
        const QImage add = page->addButton()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(add.size(), QSize(36, 36));
        // The surface colour left of the "+".
        EXPECT_TRUE(near(add.pixelColor(5, 18), ThemeColor::surface1.value()))
            << add.pixelColor(5, 18).name(QColor::HexArgb).toStdString();
        // The "+" in the text colour (the toolkit's plain button writes it in the button text colour).
        int plus = 0;
        for (int y = 0; y < add.height(); ++y)
            for (int x = 0; x < add.width(); ++x) plus += near(add.pixelColor(x, y), ThemeColor::text1.value());
        EXPECT_GT(plus, 8) << "no \"+\" in the text colour";
    }
    ThemeStore::setBrightnessOverride(std::nullopt);
}

// The links under the grid are their text alone, underlined, in the link colour.
TEST_F(HomePageTest, LinksAreUnderlinedTextInTheLinkColour) {
    HomePage* page = open();
    QWidget* link = page->links().value(1);
    ASSERT_NE(link, nullptr);
    const QImage drawn = link->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor colour = QColor::fromRgba(0xFF738388);
    // The underline: a row coloured across nearly the whole width, below the letters.
    int underlineRow = -1;
    for (int y = drawn.height() - 1; y >= drawn.height() / 2 && underlineRow < 0; --y) {
        int n = 0;
        for (int x = 0; x < drawn.width(); ++x) n += near(drawn.pixelColor(x, y), colour);
        if (n >= drawn.width() * 8 / 10) underlineRow = y;
    }
    EXPECT_GE(underlineRow, 0) << "no underline";
    // Nothing around the text: as wide as the text.
    EXPECT_LE(link->width(), link->fontMetrics().horizontalAdvance(static_cast<QPushButton*>(link)->text()) + 2);
}

}  // namespace

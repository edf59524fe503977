// The work list against the devserver: paging to the end with one request per page, the
// filter over every loaded work, actions that find their work by id after the reply, the
// picked files the capture flow takes, and the category text sent.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "config/app_config.h"
#include "home_fixture.h"
#include "network/home_repository.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/refresh/refresh_list.h"
#include "platform/widgets/staggered_grid.h"
#include "store/common/work_list.h"
#include "store/global_store.h"
#include "tools/user_tools.h"
#include "support/test_env.h"
#include "view/home/widget/work_cell.h"
#include "view/home/work_list.h"

using ferrolux_test::WaitUntil;

namespace {

// 三年级,语文,第一单元 holds one seeded work and 160 made at start (every 7th learnt).
const QStringList kTags = {QStringLiteral("三年级"), QStringLiteral("语文"), QStringLiteral("第一单元")};
// With 150 works to a page, page 0 is full and page 1 brings the other 11. Of the 160 made at
// start, 160 / 7 gives 22 learnt, the number the counter tests expect.
constexpr int kWorks = 161;

class WorkListTest : public HomeTest {
protected:
    // tags.value(2) yields an empty title when there are fewer than three tags, where indexing
    // would go out of range.
    WorkListPage* open(QStringList tags = kTags, std::optional<qint64> id = 23) {
        auto* page = new WorkListPage(tags.value(2), tags, id);
        navigator()->replaceAll(page);
        return page;
    }
    // Counts from the server's log, so a request whose reply failed or was dropped counts too. The
    // query holds text, hence the number is compared as a string.
    int pageRequests(int page) {
        int n = 0;
        for (auto& r : apiRequests("GET", "/api/MyWorkCategories/GetMyPlaylist"))
            if (r["query"].value("pageNumber", "") == std::to_string(page)) ++n;
        return n;
    }
    // Gives -1 when no work has the id; a work whose id is unset never matches. Tests use the -1
    // to see that a work has left the list.
    static int indexOf(const QList<AllWork>& works, qint64 id) {
        for (int i = 0; i < works.size(); ++i)
            if (works[i].id == id) return i;
        return -1;
    }
};

TEST_F(WorkListTest, PagesToTheEndAskingEachPageOnce) {
    WorkListPage* page = open();
    WorkListStore* store = page->store();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == 150; }, 15000));
    EXPECT_EQ(pageRequests(0), 1);
    EXPECT_EQ(page->grid()->columns(), 6);
    // Only the cells in view (and a margin) exist.
    EXPECT_TRUE(WaitUntil([&] { return page->grid()->builtCount() > 0; }, 15000));
    EXPECT_LT(page->grid()->builtCount(), 60);
    saveShot(page, "work-list.png");

    page->list()->callLoad();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == kWorks; }, 15000));
    EXPECT_EQ(page->counter()->text(), QStringLiteral("22/161"));
    // Having all 161 works does not yet mark the end. It takes a request for page 2, which brings
    // nothing new, before reachedEnd() turns true and the toast shows.
    page->list()->callLoad();
    ASSERT_TRUE(WaitUntil([&] { return store->reachedEnd(); }, 15000));
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("已全部加载完成"));
    // Asking again after the end sends nothing.
    QCoro::waitFor(store->loadList(kTags, true));
    // Gives a stray request time to reach the server's log; otherwise the zero for page 3 could
    // pass merely by looking too soon.
    QTest::qWait(200);
    EXPECT_EQ(pageRequests(1), 1);
    EXPECT_EQ(pageRequests(2), 1);
    EXPECT_EQ(pageRequests(3), 0);
    EXPECT_EQ(store->dataList().size(), kWorks);

    // Scrolled to the end: the last cells are built, the first ones dropped.
    QScrollBar* bar = page->list()->scrollArea()->verticalScrollBar();
    // Moving the bar is enough to make the grid build the cells now in view; no further load is
    // involved.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(WaitUntil([&] { return page->grid()->cellAt(kWorks - 1) != nullptr; }, 15000));
    EXPECT_EQ(page->grid()->cellAt(0), nullptr);
}

TEST_F(WorkListTest, AFailedNextPageIsAskedAgainNotSkipped) {
    WorkListPage* page = open();
    WorkListStore* store = page->store();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == 150; }, 15000));
    // Only one reply fails, so the second loadList below gets a proper answer to the same page.
    ASSERT_TRUE(server().fail(QStringLiteral("GetMyPlaylist"), 500, 1));
    QCoro::waitFor(store->loadList(kTags, true));
    EXPECT_EQ(store->dataList().size(), 150);
    QCoro::waitFor(store->loadList(kTags, true));
    // The failed load must not move the page number on. Had it done so, this call would have asked
    // for page 2 and the 11 works of page 1 would be missing.
    EXPECT_EQ(store->dataList().size(), kWorks);
    EXPECT_EQ(pageRequests(2), 0);
}

TEST_F(WorkListTest, ANextPageArrivingAfterARefreshStartedIsDropped) {
    WorkListPage* page = open();
    WorkListStore* store = page->store();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == 150; }, 15000));
    // Holds back only the first request for page 1; the one sent after the refresh is answered at
    // once.
    ASSERT_TRUE(server().delay(QStringLiteral("pageNumber=1"), 700, 1));
    // The task is kept, not waited for, so that the refresh can overtake it and isReady() can tell
    // later when it has finished.
    QCoro::Task<> late = store->loadList(kTags, true);
    // Lets the request for page 1 leave before the refresh starts; otherwise there would be no
    // late reply to drop.
    QTest::qWait(100);
    QCoro::waitFor(store->loadList(kTags));  // the refresh owns the list from here
    // The late page 1 has come and gone once its load has finished.
    ASSERT_TRUE(WaitUntil([&] { return late.isReady(); }, 15000));
    // 161 here would mean the late reply was appended to the refreshed list. The page number must
    // stay 0 as well, or the next load would skip page 1.
    EXPECT_EQ(store->dataList().size(), 150);
    EXPECT_EQ(store->pageNumber(), 0);
    // The next page after the refresh is page 1 again, asked once.
    QCoro::waitFor(store->loadList(kTags, true));
    EXPECT_EQ(store->dataList().size(), kWorks);
    // Two requests in all: the late one, whose reply was dropped, and the fresh one that filled
    // the list.
    EXPECT_EQ(pageRequests(1), 2);
}

TEST_F(WorkListTest, FilterWorksOverEveryLoadedWorkAndClearingShowsThemAgain) {
    WorkListPage* page = open();
    WorkListStore* store = page->store();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == 150; }, 15000));
    // Both pages have to be loaded, because 第160篇 comes with the second and the first case expects
    // to find it.
    QCoro::waitFor(store->loadList(kTags, true));
    ASSERT_EQ(store->dataList().size(), kWorks);
    struct Case {
        const char* text;
        int shown;
        int learnt;
    };
    const Case cases[] = {
        {"第16", 2, 0},      // 第16篇 and 第160篇 (the second page)
        {"第14篇", 1, 1},    // the 14th is learnt
        {"APPLE", 1, 0},     // the seeded English work, whatever the case
        {"", kWorks, 22},
    };
    for (const Case& c : cases) {
        // The checks follow without a wait, so the field has to filter the store and update the
        // counter before setText returns.
        page->searchField()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(store->dataList().size(), c.shown) << c.text;
        EXPECT_EQ(store->learntCount(), c.learnt) << c.text;
        EXPECT_EQ(page->counter()->text(), QStringLiteral("%1/%2").arg(c.learnt).arg(c.shown)) << c.text;
    }
    // A refresh keeps the filter the field shows.
    page->searchField()->setText(QStringLiteral("第16"));
    // The reload replaces both pages with page 0 alone, so the filter that matched two works above
    // now leaves one.
    QCoro::waitFor(store->loadList(kTags));
    EXPECT_EQ(store->dataList().size(), 1);  // page 0 only holds 第16篇
}

TEST_F(WorkListTest, HideWhoseReplyIsLateWhileTheListReloadsTakesOffTheRightWork) {
    logIn(1, 1);
    WorkListPage* page = open();
    WorkListStore* store = page->store();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == 150; }, 15000));
    const QList<AllWork> before = store->dataList();
    // The ids are noted before anything moves, as positions will not hold once the list is
    // filtered and reloaded.
    const qint64 hidden = before[3].id.value();
    const qint64 neighbour = before[4].id.value();
    // The reply is held for 800 ms, long enough for the filter and the reload to happen while
    // hide() is still waiting.
    ASSERT_TRUE(server().delay(QStringLiteral("^/api/PublishWork/"), 800, 1));
    store->hide(hidden);
    // Meanwhile the list is filtered and reloaded: index 3 is another work now.
    page->searchField()->setText(QStringLiteral("第1"));
    QCoro::waitFor(store->loadList(kTags));
    // A condition of the test itself: if the work were still at index 3, removing by position
    // would pass as well and prove nothing.
    ASSERT_NE(indexOf(store->dataList(), hidden), 3);
    page->searchField()->clear();
    // Looks in allList(), the works before filtering, so that a work missing merely because of the
    // filter is not taken for a hidden one.
    ASSERT_TRUE(WaitUntil([&] { return indexOf(store->allList(), hidden) < 0; }, 15000));
    EXPECT_GE(indexOf(store->allList(), neighbour), 0);
    // Page 0 holds 150, less the one hidden. Together with the neighbour still being there, this
    // shows that exactly the right work went.
    EXPECT_EQ(store->allList().size(), 149);
    ASSERT_EQ(apiRequests("DELETE", "/api/PublishWork/" + std::to_string(hidden)).size(), 1u);

    // The server keeps the work for its author and takes it off everybody else's list.
    auto listed = [&] {
        // Asks the repository directly, past the store and its list, so the answer is the server's
        // own. Page 0 is enough because the work stood at index 3.
        const auto reply = QCoro::waitFor(HomeRepository::getMyPlaylist(WorkListStore::categoryOf(kTags), 0));
        for (const auto& w : reply["data"])
            if (w["id"] == hidden) return true;
        return false;
    };
    EXPECT_TRUE(listed()) << "the author still has it";
    // The same request is sent again without a user; only the log in differs between the two
    // answers.
    logOut();
    EXPECT_FALSE(listed()) << "gone from the public list";
}

TEST_F(WorkListTest, LikeWhoseReplyIsLateWhileTheListReloadsCountsOnTheRightWork) {
    logIn(2, 0);
    WorkListPage* page = open();
    WorkListStore* store = page->store();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == 150; }, 15000));
    const AllWork liked = store->dataList()[5];
    const AllWork other = store->dataList()[6];
    // The like is sent at once but its reply is held, leaving time to change the shown list before
    // the count is added.
    ASSERT_TRUE(server().delay(QStringLiteral("^/api/Thumbups"), 800, 1));
    store->like(liked.id.value());
    // The like batch has left.
    ASSERT_TRUE(WaitUntil([&] { return GlobalStore::getInstance().pendingLikes(liked.id.value()) == 0; }, 15000));
    page->searchField()->setText(QStringLiteral("第2"));
    // A missing work gives an empty one, so the comparison below fails and the wait goes on
    // instead of reading index -1.
    auto find = [&](qint64 id) {
        const int i = indexOf(store->allList(), id);
        return i < 0 ? AllWork() : store->allList()[i];
    };
    // An unset count is taken as 0, so the first like of such a work gives 1. The search keeps the
    // text 第2, hence find() reads the unfiltered list.
    ASSERT_TRUE(WaitUntil([&] { return find(liked.id.value()).thumbUpCount == liked.thumbUpCount.value_or(0) + 1; }, 15000));
    EXPECT_EQ(find(other.id.value()).thumbUpCount, other.thumbUpCount);
}

TEST_F(WorkListTest, ALikedWorksCellShowsTheLikeAnimationUntilTheLikeHasGoneOut) {
    logIn(2, 0);
    WorkListPage* page = open();
    WorkListStore* store = page->store();
    // The cell is waited for too, since the works can be in the store before the grid has built
    // their widgets.
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == 150 && page->grid()->cellAt(1) != nullptr; }, 15000));
    // A position without a built cell gives a null cast and so counts as not animated.
    auto animated = [&](int index) {
        auto* cell = qobject_cast<WorkCell*>(page->grid()->cellAt(index));
        return cell && cell->likeAnimation() != nullptr;
    };
    const AllWork liked = store->dataList()[1];
    store->like(liked.id.value());
    // The store sets the mark within like() itself, so this needs no wait; the cell follows later,
    // hence the WaitUntil below.
    EXPECT_TRUE(store->dataList()[1].showNice);
    ASSERT_TRUE(WaitUntil([&] { return animated(1); }, 15000));
    EXPECT_FALSE(animated(0));
    // Counted, then the animation ends; the cell shows the work as it is now.
    ASSERT_TRUE(WaitUntil([&] { return !store->dataList()[1].showNice && page->grid()->cellAt(1) && !animated(1); }, 15000));
    EXPECT_EQ(store->dataList()[1].thumbUpCount, liked.thumbUpCount.value_or(0) + 1);
    ASSERT_TRUE(WaitUntil([&] {
        auto* cell = qobject_cast<WorkCell*>(page->grid()->cellAt(1));
        return cell && cell->work().thumbUpCount == liked.thumbUpCount.value_or(0) + 1;
    }, 5000));
}

TEST_F(WorkListTest, WorksOfBlockedAuthorsLeaveTheListAndStayOutAfterARefresh) {
    logIn(3, 0);
    WorkListPage* page = open();
    WorkListStore* store = page->store();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == 150; }, 15000));
    page->list()->callLoad();
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == kWorks; }, 15000));
    // Counts the shown works by author; those without an author are gathered under 0.
    auto authors = [&] {
        QMap<qint64, int> n;
        for (const AllWork& w : store->dataList()) ++n[w.userId.value_or(0)];
        return n;
    };
    ASSERT_EQ(authors().value(2), 1);  // lily's apple among demo's 160

    // Blocking an author (the page hears it on the bus) takes the author's works off at once.
    ASSERT_TRUE(UserTools::instance()->saveBlackUserId(2));
    // Saving only stores the blocked id. The event is what makes the open page apply it, so the
    // two have to come in this order.
    AppConfig::eventBus()->fire(QStringLiteral("saveBlackUser"));
    ASSERT_TRUE(WaitUntil([&] { return store->dataList().size() == kWorks - 1; }, 15000));
    EXPECT_EQ(authors().value(2), 0);
    // Only the total drops, from 161 to 160: the work taken off was not a learnt one, so the first
    // number stays 22.
    EXPECT_EQ(page->counter()->text(), QStringLiteral("22/160"));
    // A search does not bring them back, nor does a reload.
    page->searchField()->setText(QStringLiteral("apple"));
    // For a list without blocked authors this search finds one work, the one that has just been
    // taken off.
    EXPECT_TRUE(store->dataList().isEmpty());
    page->searchField()->clear();
    QCoro::waitFor(store->loadList(kTags));
    EXPECT_EQ(authors().value(2), 0);
    // After the reload only page 0 is there: 150 works, or 149 if the blocked author's work was
    // among them and was left out.
    EXPECT_GE(authors().value(1), 149);
}

TEST_F(WorkListTest, PickedFilesTheCaptureFlowTakes) {
    struct Case {
        const char* name;
        bool taken;
    };
    // The case of the extension does not matter and only the last one counts, so archive.tar.gz is
    // judged by gz. A name without any is refused.
    const Case cases[] = {{"photo.png", true}, {"photo.JPG", true}, {"scan.Jpeg", true}, {"clip.mp4", false},
                          {"noextension", false}, {"archive.tar.gz", false}};
    for (const Case& c : cases) EXPECT_EQ(WorkListPage::acceptedPicture(QString::fromLatin1(c.name)), c.taken) << c.name;

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("photo.JPG"));
    QFile f(picture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is no image, which shows that the picked file is judged by its name and not by
    // decoding it.
    f.write("not really a picture");
    f.close();
    WorkListPage* page = open();
    page->takePicked(picture);
    ASSERT_EQ(linksAsked().size(), 1);
    EXPECT_EQ(linksAsked().first(), QStringLiteral("ChoosePage(%1|28|第一单元|23)").arg(picture));
    // This file was never created; the name alone is enough for the refusal, and the number of
    // links stays at 1.
    page->takePicked(dir.filePath(QStringLiteral("clip.mp4")));
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("不能识别的文件"));
    EXPECT_EQ(linksAsked().size(), 1);
}

TEST_F(WorkListTest, CategoryTextSent) {
    struct Case {
        QStringList tags;
        const char* sent;
    };
    // Tags are joined with commas, but three empty ones give an empty text and not two bare
    // commas.
    const Case cases[] = {
        {{"", "", ""}, ""},
        {{"作文"}, "作文"},
        {{"聊天记录"}, "聊天记录"},
        {{"三年级", "语文", "第一单元"}, "三年级,语文,第一单元"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WorkListStore::categoryOf(c.tags), QString::fromUtf8(c.sent));
}

TEST_F(WorkListTest, AiPhotoCategoryShowsTheAiButtonAndZeroLeavesTheCategoryAlone) {
    // Set before the page is built, because the icon checks below need the image files to be found
    // under this root.
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));  // the buttons' icons
    // A marker value: opening with id 0 must leave it untouched, which the check on 77 below
    // shows.
    AppConfig::currentCategoryId = 77;
    WorkListPage* page = open({"", "", ""}, 0);
    EXPECT_EQ(page->floatButton()->objectName(), QStringLiteral("scanButton"));
    EXPECT_FALSE(page->floatButton()->icon().isNull());
    EXPECT_EQ(AppConfig::currentCategoryId, 77);
    // Id 123 gives the AI button where id 0 gave the scan button; a click on it passes on all
    // three tags, joined with bars.
    page = open(kTags, 123);
    EXPECT_EQ(page->floatButton()->objectName(), QStringLiteral("aiButton"));
    EXPECT_FALSE(page->floatButton()->icon().isNull());
    QTest::mouseClick(page->floatButton(), Qt::LeftButton);
    ASSERT_FALSE(linksAsked().isEmpty());
    EXPECT_EQ(linksAsked().last(), QStringLiteral("AiPublishPage(三年级|语文|第一单元)"));
}

}  // namespace

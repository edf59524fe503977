// HomeStore's grade and tab rules against a devserver (grade 1 has the subjects 2, 5, 8;
// grade 11 has 12, 15, 18).
#include "stores_fixture.h"

#include "config/app_config.h"
#include "platform/dialog/dialog_service.h"
#include "store/global_store.h"
#include "support/test_env.h"
#include "store/home/home.h"
#include "tools/user_tools.h"

namespace {

// Runs HomeStore's loads to their end and compares the resulting lists by id. What the user chose
// earlier lies in UserTools, so a test writes it there before the load that reads it. Scripted
// replies replace the devserver's own where an empty, short or refused answer is needed. An empty
// result does not always mean failure: loading units gives none even when it succeeds, so those
// tests look at the list and the refresh controller instead.
QList<qint64> ids(const QList<IdNameModel>& list) {
    QList<qint64> out;
    // A record without an id shows up as -1 and is not skipped, so it cannot go unnoticed in a
    // comparison.
    for (const auto& m : list) out.append(m.id.value_or(-1));
    return out;
}

// One load of grade 1. Empty tabs mark a case in which the load must fail; then only the result
// and the stored text are checked.
struct SelectionCase {
    const char* name;
    QString stored;       // the stored selection of grade 1 before the load
    qint64 user;          // 0: logged out
    QList<qint64> tabs;   // expected tabs
    QString storedAfter;  // expected stored selection afterwards
};

TEST_F(StoresTest, SubjectTabsFollowTheStoredSelection) {
    const SelectionCase cases[] = {
        {"nothing stored: first three, stored", "", 0, {2, 5, 8}, "2,5,8"},
        {"server order, not stored order", "8,2", 0, {2, 8}, "8,2"},
        {"logged in with a selection", "5", 7, {5}, "5"},
        {"no stored id still exists", "99,98", 7, {2, 5, 8}, "99,98"},
        {"a piece that is no number fails the load", "5,x", 7, {}, "5,x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.user ? logIn(c.user) : logOut();
        UserTools::instance()->setSelectSubjectIdList(c.stored, QStringLiteral("1"));
        // A new store for each case, so that the tabs and the refresh count of one case do not
        // reach the next.
        HomeStore store;
        const auto result = run(store.getSubject(1));
        if (c.tabs.isEmpty()) {
            EXPECT_FALSE(result.has_value());
        } else {
            ASSERT_TRUE(result.has_value());
            // The result holds all subjects of the grade. Only the tabs are narrowed by the
            // selection: with "8,2" stored, three subjects are returned and 2 and 8 become tabs.
            EXPECT_EQ(ids(*result), (QList<qint64>{2, 5, 8}));
            EXPECT_EQ(ids(store.selectSubjectList()), c.tabs);
            EXPECT_EQ(store.currentSubjectIndex(), 0);
            // A successful load asks for one refresh.
            EXPECT_EQ(store.refreshController()->refreshRequests(), 1);
            EXPECT_EQ(ids(GlobalStore::getInstance().subjectList), (QList<qint64>{2, 5, 8}));
        }
        // Checked after a failed load too. Only an empty selection is filled in: "99,98" stays
        // stored although the tabs fall back to 2, 5 and 8.
        EXPECT_EQ(UserTools::instance()->getSelectSubjectIdList(QStringLiteral("1")), c.storedAfter);
    }
}

TEST_F(StoresTest, TwoSubjectsAreBothShownAndStored) {
    // With fewer than three subjects the rule of the first three takes what there is.
    answer("^/api/MyWorkCategories/GetZuoYeCategory/",
           {{"code", 0}, {"msg", "ok"}, {"data", {{{"id", 40}, {"name", "科学"}}, {{"id", 42}, {"name", "美术"}}}}}, 1);
    HomeStore store;
    ASSERT_TRUE(run(store.getSubject(1)).has_value());
    EXPECT_EQ(ids(store.selectSubjectList()), (QList<qint64>{40, 42}));
    EXPECT_EQ(UserTools::instance()->getSelectSubjectIdList(QStringLiteral("1")), QStringLiteral("40,42"));
}

TEST_F(StoresTest, GetGradesChoosesTheStoredGrade) {
    UserTools::instance()->setPublishGradeId(11);
    HomeStore store;
    const auto result = run(store.getGrades());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(store.gradeList().size(), 13);  // the twelve school grades and "Demo"
    // This is the position in the list, not the grade's id: grade 11 stands second.
    EXPECT_EQ(store.selectGradeIndex(), 1);
    EXPECT_EQ(store.selectGrade().id, 11);
    // The subjects belong to grade 11, so loading the grades has also loaded those of the chosen
    // one.
    EXPECT_EQ(ids(store.allSubjectList()), (QList<qint64>{12, 15, 18}));
    EXPECT_EQ(GlobalStore::getInstance().gradeList.size(), 13);
    // The voice list is loaded on the side from the current server.
    ASSERT_TRUE(ferrolux_test::WaitUntil([] { return AppConfig::soundList().size() == 6; }, 15000));
    EXPECT_EQ(AppConfig::soundList().first().value("voice"), QStringLiteral("aitong"));
}

TEST_F(StoresTest, UnknownStoredGradeLoadsTheFirstGradeAndKeepsTheIndex) {
    UserTools::instance()->setPublishGradeId(999);
    HomeStore store;
    // Set to a value other than the start, so that an index left alone can be told from one reset
    // to 0.
    store.setSelectGradeIndex(4);
    ASSERT_EQ(run(store.getGrades()), std::optional<bool>(true));
    EXPECT_EQ(store.selectGradeIndex(), 4);
    // These are the subjects of grade 1, so the index and the loaded subjects do not belong
    // together here.
    EXPECT_EQ(ids(store.allSubjectList()), (QList<qint64>{2, 5, 8}));
}

TEST_F(StoresTest, EmptyGradeListLeavesTheSubjectsAlone) {
    answer("^/api/MyWorkCategories/GetZuoYeCategory/", {{"code", 0}, {"msg", "ok"}, {"data", nlohmann::json::array()}}, 1);
    HomeStore store;
    // Filled beforehand, so that a subject load after the empty reply would be visible as a
    // changed list.
    store.setAllSubjectList({IdNameModel(5, QStringLiteral("数学"))});
    EXPECT_EQ(run(store.getGrades()), std::nullopt);
    EXPECT_TRUE(store.gradeList().isEmpty());
    EXPECT_EQ(ids(store.allSubjectList()), (QList<qint64>{5}));
    // With no grades to choose from, the chosen grade is a record without an id.
    EXPECT_TRUE(store.selectGrade().id == std::nullopt);
}

TEST_F(StoresTest, RefusedGradeRequestGivesNothing) {
    answer("^/api/MyWorkCategories/GetZuoYeCategory/", {{"code", 1}, {"msg", "refused"}}, 1);
    HomeStore store;
    EXPECT_EQ(run(store.getGrades()), std::nullopt);
    EXPECT_TRUE(store.allSubjectList().isEmpty());
}

TEST_F(StoresTest, HomeSubjectLoadsNoUnitsAndEndsTheRefresh) {
    HomeStore store;
    // The entry with id 1 is the home tab, which has no units of its own.
    store.setSelectSubjectList({IdNameModel(1, QStringLiteral("首页"))});
    EXPECT_EQ(run(store.getDetailBySubject()), std::optional<bool>(true));
    EXPECT_EQ(store.refreshController()->finishedRefreshes(), 1);
    // The load ends with true and without asking the server, yet the refresh must still be ended
    // or it would stay open.
    EXPECT_TRUE(apiRequests("GET", "/api/MyWorkCategories").empty());
}

TEST_F(StoresTest, UnitsOfTheChosenSubject) {
    HomeStore store;
    store.setSelectSubjectList({IdNameModel(2, QStringLiteral("语文")), IdNameModel(5, QStringLiteral("数学"))});
    // The second tab is chosen, so the units must be those of subject 5.
    store.setCurrentSubjectIndex(1);
    // Empty although the units arrive; the next two checks show that the load worked.
    EXPECT_EQ(run(store.getDetailBySubject()), std::nullopt);
    EXPECT_EQ(ids(store.detailList()), (QList<qint64>{6, 7}));
    EXPECT_EQ(store.refreshController()->finishedRefreshes(), 1);
    // A failing request keeps the units and still ends the refresh.
    s1().fail("^/api/MyWorkCategories/", 500);
    EXPECT_EQ(run(store.getDetailBySubject()), std::nullopt);
    EXPECT_EQ(ids(store.detailList()), (QList<qint64>{6, 7}));
    // The controller keeps counting: one refresh ended by the load above and one by the failed
    // load.
    EXPECT_EQ(store.refreshController()->finishedRefreshes(), 2);
}

TEST_F(StoresTest, AddingASubjectReloadsTheGradeAndRefusalsAreShown) {
    HomeStore store;
    EXPECT_EQ(run(store.addSubject(1, QStringLiteral("科学"))), std::optional<bool>(true));
    bool found = false;
    // The test does not load the subjects itself, so finding the new one shows that addSubject
    // did.
    for (const auto& s : store.allSubjectList()) found = found || s.name == QStringLiteral("科学");
    EXPECT_TRUE(found);
    // The loading display must be gone after success, and after the refusals below as well.
    EXPECT_FALSE(platform::DialogService::instance().isLoading());

    // The pattern ends with "$", so it matches only the address used for adding and not the longer
    // ones for grades and units.
    answer("^/api/MyWorkCategories$", {{"code", 1}, {"msg", "名称重复"}}, 1);
    EXPECT_EQ(run(store.addSubject(1, QStringLiteral("科学"))), std::nullopt);
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("名称重复"));
    // A refusal without a message falls back to the store's own text.
    answer("^/api/MyWorkCategories$", {{"code", 1}}, 1);
    EXPECT_EQ(run(store.addSubject(1, QStringLiteral("科学"))), std::nullopt);
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("添加失败"));
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

TEST_F(StoresTest, DeletingASubjectAnswersTrueForAnyReply) {
    HomeStore store;
    answer("^/api/MyWorkCategories/", {{"code", 1}, {"msg", "no"}}, 1);
    // The refusal does not change the result, so true says only that a reply came. That the
    // request went out is checked separately.
    EXPECT_EQ(run(store.deleteSubject(5)), std::optional<bool>(true));
    EXPECT_EQ(apiRequests("DELETE", "/api/MyWorkCategories/5").size(), 1u);
}

TEST_F(StoresTest, ComputedChoicesFollowTheirIndexes) {
    HomeStore store;
    // With no tabs there is nothing at the current index, and the choice is a record without an
    // id.
    EXPECT_EQ(store.selectSubject().id, std::nullopt);
    store.setSelectSubjectList({IdNameModel(2, "a"), IdNameModel(5, "b")});
    EXPECT_EQ(store.selectSubject().id, 2);
    // The choice is worked out from list and index on each call, so moving the index is enough to
    // change it.
    store.setCurrentSubjectIndex(1);
    EXPECT_EQ(store.selectSubject().id, 5);
    store.setCurrentSubjectIndex(7);  // past the end: the empty record, no crash
    EXPECT_EQ(store.selectSubject().id, std::nullopt);
}

}  // namespace

// The subject manager: the stored choice per grade, and additions and deletions of own
// subjects that the server may refuse.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "home_fixture.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "store/home/home.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/home/subject_mgr.h"

using ferrolux_test::WaitUntil;

namespace {

class SubjectManagerTest : public HomeTest {
protected:
    // Grade 3's subjects as user 1 sees them (system subjects and user 1's own 书法 and 编程).
    SubjectManagerPage* open(int* changes = nullptr) {
        HomeStore store;
        // Waited for here, so the page is built from a finished list. A failed fetch is recorded
        // by the EXPECT below and the page then gets an empty list.
        const auto subjects = QCoro::waitFor(store.getSubject(21));
        EXPECT_TRUE(subjects.has_value());
        IdNameModel grade(21, QStringLiteral("三年级"));
        // The lambda copies the pointer, so the caller's counter has to outlive any change the
        // page may report; null means nobody counts.
        auto* page = new SubjectManagerPage(subjects.value_or(QList<IdNameModel>()), grade, [changes] {
            if (changes) ++*changes;
        });
        navigator()->replaceAll(page);
        return page;
    }
    QString stored() { return UserTools::instance()->getSelectSubjectIdList(QStringLiteral("21")); }
};

TEST_F(SubjectManagerTest, ChoiceIsStoredInTheOrderChosenAndShownInPageOrder) {
    logIn(1, 0);
    int changes = 0;
    SubjectManagerPage* page = open(&changes);
    // Opening stores the first three when nothing was stored; the page starts from that.
    UserTools::instance()->setSelectSubjectIdList(QStringLiteral("28,22"), QStringLiteral("21"));
    page = open(&changes);
    // Stored as 28,22 but listed as 22,28: the page puts the choice in its own order of subjects.
    EXPECT_EQ(ids(page->chosenList()), (QList<qint64>{22, 28}));
    QTest::qWait(100);
    saveShot(navigator(), "subject-manager.png");
    // indexOf gives -1 for a subject that is not on the page, so this relies on the seeded data
    // holding 15001.
    const IdNameModel science = page->pageList()[ids(page->pageList()).indexOf(15001)];
    page->choose(science);
    page->choose(science);  // never twice
    EXPECT_EQ(stored(), QStringLiteral("22,28,15001"));
    // The loop runs over a copy, because unchoose changes the chosen list while it is being
    // walked.
    for (const IdNameModel& s : QList<IdNameModel>(page->chosenList())) page->unchoose(s);
    EXPECT_EQ(stored(), QString());
    // One for the first choose, none for the repeated one, three for taking off 22, 28 and 15001.
    // Opening the pages adds nothing.
    EXPECT_EQ(changes, 4);
}

TEST_F(SubjectManagerTest, AdditionsAndDeletionsTheServerOrTheRulesRefuse) {
    logIn(1, 0);
    // sent and applied tell the outcomes apart: both false when the page's own rules refuse, only
    // sent when the server refuses, both true when the change goes through.
    struct Case {
        const char* name;
        const char* typed;                 // an addition; nullptr: delete 编程 (15006)
        std::optional<nlohmann::json> answer;  // the server's envelope in place of its own
        bool sent;
        bool applied;
        const char* toast;
    };
    const Case cases[] = {
        {"spaces around are trimmed", "  陶艺 ", std::nullopt, true, true, nullptr},
        {"a comma would split the path", "美术,2", std::nullopt, false, false, "科目名称不能包含逗号或分号"},
        {"so would a semicolon", "a;b", std::nullopt, false, false, "科目名称不能包含逗号或分号"},
        {"only spaces", "   ", std::nullopt, false, false, "请输入科目名称"},
        {"an existing name", "数学", std::nullopt, false, false, "该科目已存在，换个名称吧"},
        {"refused addition", "剪纸", nlohmann::json{{"code", 1}, {"msg", "名称不合规"}}, true, false, "名称不合规"},
        {"refused deletion", nullptr, nlohmann::json{{"code", 7}, {"msg", "科目下还有作品"}}, true, false, "科目下还有作品"},
        {"deletion", nullptr, std::nullopt, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases add and delete subjects on the server, so each starts from the seeded data;
        // without this 15006 would depend on the order of the table.
        ASSERT_TRUE(server().reset());
        // Written before open(), since the page takes its choice from here. 15006 is among the
        // chosen so that a deletion also has to take it out of the stored choice.
        UserTools::instance()->setSelectSubjectIdList(QStringLiteral("22,15006"), QStringLiteral("21"));
        SubjectManagerPage* page = open();
        const QList<qint64> before = ids(page->pageList());
        // Clears the toast of the case before. The comma and semicolon cases expect the same text,
        // so a leftover would end the wait too early.
        platform::DialogService::instance().toast(QString());
        if (c.answer) {
            // The refusal comes with HTTP status 200, so the page has to read the code in the
            // body. It covers one reply and is set up after open().
            ASSERT_TRUE(server().failWithBody(QStringLiteral("^/api/MyWorkCategories"), 200, *c.answer, 1));
        }
        // Marks the place in the server's log, so that writes() counts only what this case's
        // action sends.
        const auto since = server().lastSeq();
        if (c.typed) {
            page->_addCustom();
            ASSERT_NE(page->addDialog(), nullptr);
            page->addDialog()->field()->setText(QString::fromUtf8(c.typed));
            QTest::mouseClick(page->addDialog()->sureButton(), Qt::LeftButton);
        } else {
            const IdNameModel coding = page->pageList()[before.indexOf(15006)];
            // Enters the deletion after its confirmation. Nothing waits for the coroutine here;
            // the WaitUntil below gives it time to finish.
            platform::fireAndForget(page->_confirmedDelete(coding));
        }
        auto writes = [&] {
            int n = 0;
            for (auto& r : server().requests(since))
                if (r.value("label", "") == "api" && r.value("method", "") != "GET") ++n;
            return n;
        };
        // Every case ends in a toast or a changed list: the page has decided once it shows.
        auto decided = [&] {
            // Read afresh on each poll. Only the effects the case expects are waited for: its
            // toast, its changed list (with the dialog gone after an addition), and a logged
            // write.
            const QList<qint64> now = ids(page->pageList());
            const bool changed = c.typed ? now.size() > before.size() : !now.contains(15006);
            return (!c.toast || platform::DialogService::instance().currentToast() == QString::fromUtf8(c.toast)) &&
                   (!c.applied || (changed && (!c.typed || page->addDialog() == nullptr))) && (!c.sent || writes() > 0);
        };
        EXPECT_TRUE(WaitUntil(decided, 15000));
        // For the cases refused by the page itself, the toast has shown by now and still no write
        // may have left.
        EXPECT_EQ(writes() > 0, c.sent);
        if (c.toast) {
            EXPECT_EQ(platform::DialogService::instance().currentToast(), QString::fromUtf8(c.toast));
        }
        const QList<qint64> after = ids(page->pageList());
        if (c.typed) {
            EXPECT_EQ(after.size() > before.size(), c.applied);
            // The dialog closes only after an addition.
            EXPECT_EQ(page->addDialog() == nullptr, c.applied);
            if (c.applied) {
                bool trimmed = false;
                for (const auto& s : page->pageList()) trimmed = trimmed || s.name == QStringLiteral("陶艺");
                EXPECT_TRUE(trimmed);
            }
        } else {
            EXPECT_EQ(!after.contains(15006), c.applied);
            EXPECT_EQ(!ids(page->chosenList()).contains(15006), c.applied);
            // A refused deletion has to leave the stored choice as it was, not only the list on
            // the page.
            EXPECT_EQ(stored(), c.applied ? QStringLiteral("22") : QStringLiteral("22,15006"));
        }
        // A refused addition leaves its dialog open, so dismiss() is repeated until it reports
        // nothing more to close; the next case starts without it.
        while (platform::DialogService::instance().dismiss()) {
        }
    }
}

TEST_F(SubjectManagerTest, AddingWithoutALogInOpensTheLogIn) {
    // No logIn() comes first: the page itself opens for a guest, and only the addition asks for
    // the log in.
    SubjectManagerPage* page = open();
    page->_addCustom();
    EXPECT_EQ(page->addDialog(), nullptr);
    ASSERT_EQ(linksAsked().size(), 1);
    EXPECT_EQ(linksAsked().first(), QStringLiteral("AuthWidget()"));
}

}  // namespace

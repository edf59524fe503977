// The category sheet: rows that depend on a tap are cleared at once and a reply for an earlier
// choice never lands on the later one; save checks, remembers and hands over its choice; the
// sheet closes its own dialog, not whatever lies on top.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "config/app_config.h"
#include "platform/async/async.h"
#include "network/home_repository.h"
#include "platform/dialog/dialog_service.h"
#include "store/global_store.h"
#include "store/publish/cate_widget_store.h"
#include "support/app_services.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/publish/cate_widget.h"

namespace {

using Json = nlohmann::ordered_json;
using ferrolux_test::WaitUntil;

// Builds the success reply the store expects, with code 0 and the rows under data. Starting from
// Json::array() matters for an empty list: it gives [] where a default value would give null.
Json listReply(std::initializer_list<std::pair<qint64, const char*>> items) {
    Json data = Json::array();
    for (const auto& [id, name] : items) data.push_back({{"id", id}, {"name", name}});
    return {{"code", 0}, {"msg", ""}, {"data", data}};
}

// Subjects of grade 1 come slowly, of grade 2 quickly; details of subject 10 slowly.
QCoro::Task<Json> subjects(qint64 grade) {
    // The gap between 400 and 20 ms makes replies overtake each other: grade 1, asked first,
    // answers after grade 2, asked second.
    co_await platform::delay(grade == 1 ? 400 : 20);
    if (grade == 1) co_return listReply({{10, "语文"}, {11, "数学"}});
    if (grade == 2) co_return listReply({{20, "英语"}});
    co_return listReply({});
}

// The ids tie in with subjects(): 10 and 11 belong to grade 1, 20 to grade 2. An unknown subject
// gets a successful reply with no rows, not an error.
QCoro::Task<Json> details(qint64 subject) {
    co_await platform::delay(subject == 10 ? 400 : 20);
    if (subject == 10) co_return listReply({{100, "古诗"}});
    if (subject == 11) co_return listReply({{110, "口算"}, {111, "应用题"}});
    if (subject == 20) co_return listReply({{200, "单词"}, {201, "有声课本"}});
    co_return listReply({});
}

// Replaces the two network loaders by the timed functions above and sets the stored choice to
// grade 1, subject 10, detail 100, so every test starts from the same known path.
class CateWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ferrolux_test::StartAppServices();
        // The order counts: the first loader takes a grade id and returns subjects, the second
        // takes a subject id and returns details.
        CateWidgetStore::loaders() = {subjects, details};
        // Ids and positions differ by one: the grade with id 1 has index 0. Tests select by index
        // but store by id.
        GlobalStore::getInstance().gradeList = {IdNameModel(1, QStringLiteral("一年级")), IdNameModel(2, QStringLiteral("二年级")),
                                                IdNameModel(3, QStringLiteral("Demo"))};
        // The positions matter: index 0 is the Chinese voice and index 1 is echo, and
        // soundCheckIndex() is compared with them.
        AppConfig::soundList() = {{{"title", "小美"}, {"voice", "zhibei_emo"}, {"audio", ""}, {"source", "ali"}},
                                  {{"title", "Echo"}, {"voice", "echo"}, {"audio", ""}, {"source", "openai"}}};
        UserTools* tools = UserTools::instance();
        tools->setPublishGradeId(1);
        tools->setPublishSubjectId(10);
        tools->setPublishSublectDetailId(100);
        platform::DialogService::instance().toast(QString());
    }
    void TearDown() override {
        while (platform::DialogService::instance().dismiss()) {
        }
        // The loaders are shared state that outlives the test, so the repository's own are put
        // back for whatever runs next.
        CateWidgetStore::loaders() = {[](qint64 id) { return HomeRepository::getSubject(id); },
                                      [](qint64 id) { return HomeRepository::getDetailBySubject(id); }};
    }
};

// A missing name becomes an empty string, so the result keeps one entry per row and a nameless row
// shows up in a comparison.
QStringList names(const QList<IdNameModel>& list) {
    QStringList out;
    for (const auto& m : list) out.append(m.name.value_or(QString()));
    return out;
}

// Grade 2 and its first subject's details arrive after about 40 ms, while the subjects of grade 1
// need 400. The test checks the rows after both have answered.
TEST_F(CateWidgetTest, ALateReplyForAnEarlierGradeIsDropped) {
    // Creating the store already starts loading the subjects of the stored grade 1.
    CateWidgetStore store(std::nullopt, std::nullopt);
    EXPECT_EQ(store.currentGradeIndex(), 0);
    // The pupil taps the second grade while the first grade's subjects are still coming.
    store.selectGrade(1);
    // Checked without running the event loop in between, so the clearing must happen inside
    // selectGrade() itself.
    EXPECT_TRUE(store.subjectList().isEmpty()) << "the previous rows go at once";
    ASSERT_TRUE(WaitUntil([&] { return !store.detailList().isEmpty(); }));
    QTest::qWait(600);  // the slow reply for grade 1 and its details have come and gone
    EXPECT_EQ(names(store.subjectList()), QStringList{QStringLiteral("英语")});
    EXPECT_EQ(names(store.detailList()), (QStringList{QStringLiteral("单词"), QStringLiteral("有声课本")}));
    // The selected grade is compared by id, 2, which stands at index 1.
    EXPECT_EQ(store.selecGrade().id, 2);
}

TEST_F(CateWidgetTest, ALateDetailReplyForAnEarlierSubjectIsDropped) {
    CateWidgetStore store(std::nullopt, std::nullopt);
    // Both subjects of grade 1 have to be present before index 1 can mean subject 11. Their
    // arrival is also when the slow request for subject 10 sets off.
    ASSERT_TRUE(WaitUntil([&] { return store.subjectList().size() == 2; }));
    // Details of subject 10 are on their way; the pupil picks subject 11.
    store.selectSubject(1);
    // Two rows can only be those of subject 11, as subject 10 has a single detail.
    ASSERT_TRUE(WaitUntil([&] { return store.detailList().size() == 2; }));
    // Longer than the 400 ms of subject 10, so its reply has arrived by the time the rows are
    // compared.
    QTest::qWait(600);
    EXPECT_EQ(names(store.detailList()), (QStringList{QStringLiteral("口算"), QStringLiteral("应用题")}));
}

TEST_F(CateWidgetTest, OpensOnTheStoredChoiceOrTheNamedDetail) {
    UserTools::instance()->setPublishGradeId(2);
    UserTools::instance()->setPublishSubjectId(20);
    // The stored detail is still 100 from SetUp, which grade 2 does not have. The name passed in
    // selects the row, although it is the second one, after 单词.
    CateWidgetStore byName(QStringLiteral("有声课本"), QStringLiteral("good morning teacher"));
    ASSERT_TRUE(WaitUntil([&] { return !byName.detailList().isEmpty(); }));
    EXPECT_EQ(byName.selectDetail().name, QStringLiteral("有声课本"));
    EXPECT_EQ(byName.soundCheckIndex(), 1) << "an English text picks echo";

    UserTools::instance()->setPublishGradeId(3);  // the Demo grade
    CateWidgetStore demo(std::nullopt, std::nullopt);
    // Demo is in the grade list but has no chip, so a stored Demo grade leaves nothing selected,
    // shown as -1.
    EXPECT_EQ(demo.currentGradeIndex(), -1);
    EXPECT_EQ(CateWidgetStore::gradeChips().size(), 2) << "Demo gets no chip";
}

// Follows one save from the sheet to its callback, to the remembered category and to the dialog
// stack, with a foreign dialog on top to show which one gets closed.
TEST_F(CateWidgetTest, SaveChecksThenHandsOverAndClosesItsOwnDialog) {
    struct Saved {
        // Counts the calls, so that a second hand-over would be noticed as well as a missing one.
        int calls = 0;
        QString path, detail;
        std::optional<VoiceEntry> voice;
    } saved;
    CateWidget::Options options;
    options.showVoice = true;
    options.wenAn = QStringLiteral("春眠不觉晓");
    CateWidget* sheet = CateWidget::open(options, [&](const QString& p, const QString& d, std::optional<VoiceEntry> v) {
        ++saved.calls;
        saved.path = p;
        saved.detail = d;
        saved.voice = v;
    }, true);
    // The path needs a detail, and the details come last: 400 ms for the subjects and 400 more for
    // subject 10.
    ASSERT_TRUE(WaitUntil([&] { return !sheet->store()->detailList().isEmpty(); }));
    // Another dialog comes on top; the sheet still closes itself, not that one.
    auto* other = new QWidget();
    platform::DialogService::instance().open(other);
    ASSERT_EQ(platform::DialogService::instance().dialogCount(), 2);
    QPointer<CateWidget> guard(sheet);
    // The callback has run by the time _save() returns, so the results are checked straight away;
    // the dialog closes later and is waited for.
    sheet->_save();
    EXPECT_EQ(saved.calls, 1);
    // Grade, subject and detail names joined by commas, while the second argument is the detail
    // name alone.
    EXPECT_EQ(saved.path, QStringLiteral("一年级,语文,古诗"));
    EXPECT_EQ(saved.detail, QStringLiteral("古诗"));
    ASSERT_TRUE(saved.voice.has_value());
    EXPECT_EQ(saved.voice->value(QStringLiteral("voice")), QStringLiteral("zhibei_emo"));
    // What is remembered is the id of the detail, 100, and not that of the grade or subject.
    EXPECT_EQ(AppConfig::currentCategoryId, 100);
    ASSERT_TRUE(WaitUntil([&] { return platform::DialogService::instance().dialogCount() == 1; }));
    EXPECT_EQ(platform::DialogService::instance().topDialog(), other);
}

// Each case stores values a save would overwrite and checks that they are still there afterwards,
// that the callback stayed silent and that the sheet is still the top dialog.
TEST_F(CateWidgetTest, RefusedSavesWriteNothing) {
    struct Case {
        const char* name;
        // 3 is the Demo grade, while 99 is not in the grade list at all.
        qint64 storedGrade;
        bool keySentence;
        QString toast;
    } cases[] = {
        {"Demo grade", 3, false, QStringLiteral("请选择学期\nPlease select a semester")},
        {"subject without details in key-sentence mode", 99, true, QStringLiteral("请选择作品保存的类别")},
    };
    for (const Case& c : cases) {
        UserTools::instance()->setPublishGradeId(c.storedGrade);
        // No scripted detail has the id 555, so a save that wrote its own choice would be seen.
        UserTools::instance()->setPublishSublectDetailId(555);
        CateWidget::Options options;
        options.isKeySentence = c.keySentence;
        int calls = 0;
        CateWidget* sheet = CateWidget::open(options, [&](const QString&, const QString&, std::optional<VoiceEntry>) { ++calls; }, false);
        QTest::qWait(100);
        sheet->_save();
        EXPECT_EQ(calls, 0) << c.name;
        EXPECT_EQ(platform::DialogService::instance().currentToast(), c.toast) << c.name;
        EXPECT_EQ(UserTools::instance()->getPublishGradeId(), c.storedGrade) << c.name;
        EXPECT_EQ(UserTools::instance()->getPublishSublectDetailId(), 555) << c.name;
        EXPECT_EQ(platform::DialogService::instance().topDialog(), sheet) << c.name;
        // The refused sheet stays open and has to be closed by hand; otherwise it would still be
        // there when the next case opens its own.
        sheet->_close();
        QTest::qWait(50);
    }
}

TEST_F(CateWidgetTest, NoVoiceTypeAndUntickingLeaveNoVoice) {
    CateWidget::Options keep;
    keep.showVoice = true;
    keep.type = QStringLiteral("10");
    // Starts with an empty entry and not with nullopt, so a missing value at the end proves that
    // the callback ran and passed none.
    std::optional<VoiceEntry> got = VoiceEntry{};
    CateWidget* sheet = CateWidget::open(keep, [&](const QString&, const QString&, std::optional<VoiceEntry> v) { got = v; }, true);
    // Type "10" overrules showVoice, although the option was set to true.
    EXPECT_FALSE(sheet->showVoice());
    ASSERT_TRUE(WaitUntil([&] { return !sheet->store()->detailList().isEmpty(); }));
    sheet->_save();
    EXPECT_FALSE(got.has_value());

    CateWidget::Options voice;
    voice.showVoice = true;
    // Filled again for the same reason; the first half left it without a value.
    got = VoiceEntry{};
    sheet = CateWidget::open(voice, [&](const QString&, const QString&, std::optional<VoiceEntry> v) { got = v; }, true);
    ASSERT_TRUE(WaitUntil([&] { return !sheet->store()->detailList().isEmpty(); }));
    // Ticking drops the chosen voice and unticking does not bring it back, so the save hands over
    // none even though the sheet shows voices.
    sheet->setNoVoice(true);
    sheet->setNoVoice(false);
    sheet->_save();
    EXPECT_FALSE(got.has_value()) << "unticking selects no row";
}

}  // namespace

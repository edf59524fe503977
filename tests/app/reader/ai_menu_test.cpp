// The reader's AI menu: which buttons it shows, the answer cache, the question-and-answer
// records written into the work's text on the server, and failures that leave no trace.
#include <QTemporaryFile>
#include <QTest>
#include <QToolButton>

#include "platform/dialog/dialog_service.h"
#include "reader_fixture.h"
#include "store/global_store.h"
#include "store/home/detail_store.h"
#include "store/tts_request_store.h"
#include "support/test_env.h"
#include "utils/qa_record.h"
#include "utils/sp_util.h"
#include "view/home/widget/detail_menu_btns_v2.h"

using ferrolux_test::WaitUntil;

namespace {

// One store serves the whole process, so an answer left by one test would be seen by the next;
// SetUp clears it for that reason.
TTSRequestStore* ttsStore() { return GlobalStore::getInstance().ttsRequestStore(); }

int CountOf(const QString& text, const QString& part) { return static_cast<int>(text.count(part)); }

}  // namespace

TEST(QaRecord, MergesOntoTheTextAsItStands) {
    const QString record = QaRecord::format(QStringLiteral("什么是光合作用？"), QStringLiteral("植物用光制造养分。"));
    // An empty text becomes the record itself, trimmed.
    EXPECT_EQ(QaRecord::merge(QString(), record),
              QStringLiteral("--- AI问答记录 ---\n\n❓ 问题：什么是光合作用？\n\n💡 回答：\n植物用光制造养分。"));
    // A text with a reader record and no closing marker gets a whole second record.
    const QString once = QaRecord::merge(QStringLiteral("课文"), record);
    // The record is appended exactly as format made it; only the merge onto an empty text trims
    // it.
    EXPECT_EQ(once, QStringLiteral("课文") + record);
    const QString twice = QaRecord::merge(once, QaRecord::format(QStringLiteral("Q2"), QStringLiteral("A2")));
    EXPECT_EQ(CountOf(twice, QaRecord::kHeader), 2);
    EXPECT_TRUE(twice.endsWith(QStringLiteral("❓ 问题：Q2\n\n💡 回答：\nA2\n\n")));
    // A textbook record (with its closing marker): the new question goes before the last
    // marker, without a second header.
    const QString textbook = QStringLiteral("页\n\n--- AI问答记录 ---\n\n❓ 问题：Q1\n\n💡 回答：\nA1\n\n--- 记录结束 ---\n尾");
    const QString merged = QaRecord::merge(textbook, QaRecord::format(QStringLiteral("Q2"), QStringLiteral("A2")));
    // The comparison includes the white space: three line breaks after A1 and four after A2. The
    // text behind the closing marker stays last.
    EXPECT_EQ(merged, QStringLiteral("页\n\n--- AI问答记录 ---\n\n❓ 问题：Q1\n\n💡 回答：\nA1\n\n\n❓ 问题：Q2\n\n💡 回答：\nA2\n\n\n\n--- 记录结束 ---\n尾"));
}

class AiMenuTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        ttsStore()->setAiAnswer(QString());
        ttsStore()->setTtsRequesting(false);
    }
    void TearDown() override {
        while (platform::DialogService::instance().dismiss()) {}
        ReaderTest::TearDown();
    }
    // The text is copied out of the work when the arguments are made, so a later change to the
    // work does not reach them. The reader store may be null, for a menu used without a reader.
    static DetailMenuBtnsV2::Args ArgsFor(const AllWork& work, DetailStore* reader = nullptr) {
        DetailMenuBtnsV2::Args a;
        a.work = work;
        a.wenAn = work.wenAn.value_or(QString());
        a.readerStore = reader;
        return a;
    }
    // A question goes to the chat or to the vision address, so both are counted; zero means that
    // neither was asked.
    static int AiRequests() {
        return static_cast<int>(apiRequests("POST", "/api/Alicloud/Chat").size() + apiRequests("POST", "/api/Alicloud/Vision").size());
    }
};

TEST_F(AiMenuTest, ShowsTheButtonsThatApply) {
    struct Case {
        const char* name;
        bool hideWenan, textSide, markdown;
        const char* tran;
        const char* category;
        QStringList tags;
    };
    const QStringList ai{"aiChat", "quiz", "learnPoint"};
    // The three AI buttons, bofang and splitTag are in every case. A hidden text puts answer in
    // front. The button fanyi is missing for the audio textbook and for markdown without a
    // translated picture, but the last case keeps it, because there is such a picture.
    const std::vector<Case> cases = {
        {"plain", false, true, false, nullptr, "阅读示例,全部", ai + QStringList{"fanyi", "bofang", "splitTag"}},
        {"hidden text", true, true, false, nullptr, "阅读示例", QStringList{"answer"} + ai + QStringList{"fanyi", "bofang", "splitTag"}},
        {"audio book", false, true, false, nullptr, "一年级,语文,有声课本", ai + QStringList{"bofang", "splitTag"}},
        {"markdown", false, true, true, nullptr, "阅读示例", ai + QStringList{"bofang", "splitTag"}},
        {"translated picture", false, false, true, "t.jpg", "一年级,有声", ai + QStringList{"fanyi", "bofang", "splitTag"}},
    };
    for (const Case& c : cases) {
        AllWork w;
        w.id = 5;
        w.myWorkCategory = QString::fromUtf8(c.category);
        // Left unset when there is none, since an empty file name would still count as a value in
        // the optional.
        if (c.tran) w.photoFileNameTran = QString::fromUtf8(c.tran);
        DetailMenuBtnsV2::Args a = ArgsFor(w);
        a.hideWenan = c.hideWenan;
        a.textSide = c.textSide;
        a.hasMarkdown = c.markdown;
        DetailMenuBtnsV2 menu(a);
        EXPECT_EQ(menu.shownTags(), c.tags) << c.name;
        // Each button is made once: a set made and thrown away at once would still be drawn.
        EXPECT_EQ(menu.findChildren<QToolButton*>().size(), c.tags.size()) << c.name;
    }
    // The switch's label follows the side.
    AllWork w;
    w.photoFileNameTran = QStringLiteral("t.jpg");
    DetailMenuBtnsV2::Args a = ArgsFor(w);
    a.textSide = false;
    DetailMenuBtnsV2 menu(a);
    // The tag is also the button's object name. On the picture side of a work with a translated
    // picture the label offers the original.
    EXPECT_EQ(menu.findChild<QWidget*>("fanyi")->toolTip(), QStringLiteral("原图"));
}

TEST_F(AiMenuTest, QuestionKeysHashTheWholeQuestion) {
    AllWork w;
    w.id = 42;
    DetailMenuBtnsV2 menu(ArgsFor(w));
    // Both questions begin with "What is the m", so a key made from a short prefix would give one
    // question the other's cached answer.
    const QString a = menu.questionKey(QStringLiteral("What is the main idea of this page?"));
    const QString b = menu.questionKey(QStringLiteral("What is the moral of the story here?"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("42_detail_")));
    EXPECT_NE(a, b);  // the same first 10 characters
    // The same question must always give the same key, or a stored answer would never be found
    // again.
    EXPECT_EQ(a, menu.questionKey(QStringLiteral("What is the main idea of this page?")));
}

TEST_F(AiMenuTest, ACachedAnswerIsShownWithoutAskingOrRecordingAgain) {
    logInDemo();
    AllWork work = serverWork(16001);
    DetailMenuBtnsV2 menu(ArgsFor(work));
    // The key has to be exactly the one the menu builds for this work, its id followed by
    // "_detail_learning_point"; with any other key the menu would ask the server.
    SPUtil::instance()->setString(QStringLiteral("16001_detail_learning_point"), QStringLiteral("早已有的回答"));
    run(menu._handleLearningPoint());
    EXPECT_EQ(ttsStore()->aiAnswer(), QStringLiteral("早已有的回答"));
    EXPECT_EQ(AiRequests(), 0);
    // The record was written when the answer first came, so showing it from the cache must not
    // save the work again.
    EXPECT_TRUE(apiRequests("PUT", "/api/PublishWork").empty());
}

TEST_F(AiMenuTest, TwoQuestionsInARowAreBothRecordedOnTheServer) {
    logInDemo();
    DetailStore reader;
    reader.works = {serverWork(16001)};
    const QString original = reader.works[0].wenAn.value_or(QString());
    DetailMenuBtnsV2 menu(ArgsFor(reader.works[0], &reader));
    // The call returns only when the whole question is finished, including the save, so the second
    // question starts from a settled state.
    run(menu.showQA(QStringLiteral("第一个问题"), menu.questionKey(QStringLiteral("第一个问题")), QString(), std::nullopt));
    DetailMenuBtnsV2 again(ArgsFor(serverWork(16001), &reader));  // built before the first was saved: stale text
    run(again.showQA(QStringLiteral("第二个问题"), again.questionKey(QStringLiteral("第二个问题")), QString(), std::nullopt));
    const QString saved = serverWork(16001).wenAn.value_or(QString());
    EXPECT_TRUE(saved.startsWith(original));
    // Exactly one of each: the second save neither overwrites the first record nor repeats it.
    EXPECT_EQ(CountOf(saved, QStringLiteral("❓ 问题：第一个问题")), 1);
    EXPECT_EQ(CountOf(saved, QStringLiteral("❓ 问题：第二个问题")), 1);
    // The reader's own copy has to follow the server, as later merges and the page on screen
    // depend on it.
    EXPECT_EQ(reader.works[0].wenAn.value_or(QString()), saved);
    EXPECT_FALSE(SPUtil::instance()->get<QString>(menu.questionKey(QStringLiteral("第一个问题"))).value_or(QString()).isEmpty());
}

TEST_F(AiMenuTest, ASwipeDuringADelayedAnswerKeepsTheRecordOnItsWork) {
    logInDemo();
    DetailStore reader;
    reader.works = {serverWork(16001), serverWork(16002)};
    const QString second = reader.works[1].wenAn.value_or(QString());
    // Holding the answer back keeps the request open while the swipe and the deletion below take
    // place.
    s1().delay(QStringLiteral("^/api/Alicloud/Chat"), 800, 1);
    auto* menu = new DetailMenuBtnsV2(ArgsFor(reader.works[0], &reader));
    // A QCoro task starts at the call and runs to its first wait, so the question is already on
    // its way when the next line runs.
    auto asking = menu->showQA(QStringLiteral("慢的问题"), menu->questionKey(QStringLiteral("慢的问题")), QString(), std::nullopt);
    reader.setCurrentIndex(1);  // the pupil swipes on: the reader makes a menu for the next work
    // The coroutine outlives its menu. Whatever it needs after the answer must have been copied or
    // be reached by other means than the menu.
    delete menu;
    run(std::move(asking));
    EXPECT_EQ(CountOf(serverWork(16001).wenAn.value_or(QString()), QStringLiteral("❓ 问题：慢的问题")), 1);
    // By now the current work is 16002, so a record aimed at the current index instead of the
    // asked work would show up here.
    EXPECT_EQ(serverWork(16002).wenAn.value_or(QString()), second);
}

TEST_F(AiMenuTest, AFailedAnswerLeavesNoTrace) {
    logInDemo();
    AllWork work = serverWork(16001);
    const QString before = work.wenAn.value_or(QString());
    // Every vision channel fails: the repository's failure value "Error".
    answer(QStringLiteral("^/api/Alicloud/Vision"), {{"code", 500}, {"msg", "down"}, {"data", nullptr}});
    QTemporaryFile picture;
    ASSERT_TRUE(picture.open());
    QImage(40, 40, QImage::Format_RGB32).save(&picture, "PNG");
    // The file stays open, so its bytes are pushed to disk before it is read by name. Passing a
    // picture is what sends this question to the vision address.
    picture.flush();
    DetailMenuBtnsV2 menu(ArgsFor(work));
    run(menu.showQA(QStringLiteral("题目"), QStringLiteral("16001_detail_quiz"), QString(), picture.fileName()));
    EXPECT_EQ(toast(), QStringLiteral("AI回答为空，请稍后重试"));
    EXPECT_EQ(ttsStore()->aiAnswer(), QString());
    EXPECT_FALSE(ttsStore()->ttsRequesting());
    // A failure kept in the cache would be shown in place of an answer each time the quiz is
    // opened.
    EXPECT_FALSE(SPUtil::instance()->get<QString>(QStringLiteral("16001_detail_quiz")).has_value());
    EXPECT_TRUE(apiRequests("PUT", "/api/PublishWork").empty());
    EXPECT_EQ(serverWork(16001).wenAn.value_or(QString()), before);
}

TEST_F(AiMenuTest, ARefusedSaveLeavesTheReadersTextAndAWorkWithoutIdIsNotCached) {
    logInDemo();
    DetailStore reader;
    reader.works = {serverWork(16001)};
    const QString before = reader.works[0].wenAn.value_or(QString());
    // The save is refused by code 1 under status 200, so the reader's copy may change only after
    // the reply's code has been checked.
    answer(QStringLiteral("^/api/PublishWork$"), {{"code", 1}, {"msg", "refused"}, {"data", nullptr}});
    run(DetailMenuBtnsV2::_updateArticleWithQA(reader.works[0], &reader, QStringLiteral("Q"), QStringLiteral("A")));
    EXPECT_EQ(reader.works[0].wenAn.value_or(QString()), before);

    DetailMenuBtnsV2 menu(ArgsFor(AllWork()));
    // A work without an id gets the base "0_detail", which all such works share. Caching under it
    // would show one work's answer for another, so the answer is displayed but not stored.
    run(menu.showQA(QStringLiteral("无编号"), menu.msgIdBase() + QStringLiteral("_quiz"), QString(), std::nullopt));
    EXPECT_FALSE(ttsStore()->aiAnswer().isEmpty());
    EXPECT_FALSE(SPUtil::instance()->get<QString>(QStringLiteral("0_detail_quiz")).has_value());
}

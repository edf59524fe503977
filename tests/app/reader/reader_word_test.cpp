// The word card and the line list against the development server: translating, reading
// three times, adding to the word book, the AI answer published when its dialog closes.
#include <QTest>

#include "config/app_config.h"
#include "models/api_publish_work_body.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "reader_fixture.h"
#include "store/global_store.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/home/widget/content_split_list.h"
#include "view/home/widget/fill_word.h"
#include "view/home/widget/single_word_widget.h"

using ferrolux_test::WaitUntil;
using Json = nlohmann::ordered_json;

namespace {
// The suffix is the clock in milliseconds modulo 100000, so at 1700000012345 the base "kite"
// becomes "kite12345". It keeps a word apart from those the server saw in earlier runs. The
// numbers come round again after 100 seconds, which makes a repeat unlikely but not impossible.
QString unique(const char* base) { return QString::fromUtf8(base) + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000); }
}  // namespace

// One call of onTranslate shows the translation, starts the readings and adds the word. The next
// call puts the word back from what the card already holds.
TEST_F(ReaderTest, TheCardTranslatesReadsThreeTimesAndTogglesBack) {
    logInDemo();
    const QString word = unique("kite");
    SingleWordWidget card(word, AllWork());
    run(card.onTranslate());
    EXPECT_EQ(card.shownText(), QStringLiteral("[zh] ") + word);
    // Three readings, each after the engine finished the one before.
    for (int i = 0; i < 3; ++i) {
        // The count must be exactly i + 1. The next reading may start only after finishUtterance,
        // so a card that sent all three at once would run past the count and this wait would time
        // out.
        ASSERT_TRUE(WaitUntil([&] { return tts->spoken.size() == i + 1; }, 15000)) << i;
        tts->finishUtterance();
    }
    // A fourth reading would start a little later, so the test gives it time to appear before
    // counting.
    QTest::qWait(1500);
    EXPECT_EQ(tts->spoken.size(), 3);
    EXPECT_EQ(tts->spoken.first(), QStringLiteral("[zh] ") + word);
    // The word went to the word book in the fallback category, without a toast of its own.
    ASSERT_TRUE(WaitUntil([] { return apiRequests("POST", "/api/PublishWork/addTextToWork").size() == 1; }, 15000));
    const Json sent = Json::parse(apiRequests("POST", "/api/PublishWork/addTextToWork")[0]["body"].get<std::string>());
    EXPECT_EQ(sent["wenAn"], word.toStdString());
    EXPECT_EQ(sent["cate"], "小五下学期,英文,单词本");

    // The first call has already sent a translation request, so the count is compared with its
    // value here and not with zero.
    const size_t translations = apiRequests("POST", "/api/Translate").size();
    run(card.onTranslate());
    EXPECT_EQ(card.shownText(), word);
    EXPECT_EQ(apiRequests("POST", "/api/Translate").size(), translations);  // back without asking
}

TEST_F(ReaderTest, AFailedTranslationIsNeitherShownNorRead) {
    SingleWordWidget card(QStringLiteral("apple"), AllWork());
    // The refused reply still carries text in data. The card has to go by the code, or that text
    // would appear as the translation.
    answer(QStringLiteral("^/api/Translate"), Json{{"code", 9}, {"msg", "down"}, {"data", "服务繁忙"}}, 1);
    run(card.onTranslate());
    EXPECT_EQ(card.shownText(), QStringLiteral("apple"));
    EXPECT_EQ(toast(), QStringLiteral("翻译失败~"));
    // A reading could start after the task has ended, so the check for silence waits a moment.
    QTest::qWait(200);
    EXPECT_TRUE(tts->spoken.isEmpty());
}

// Both presses report success, yet together they send one request: the second press is answered
// without asking the server again.
TEST_F(ReaderTest, AddingToTheWordBookSaysSoAlsoTheSecondTime) {
    logInDemo();
    const QString word = unique("plum");
    AllWork work;
    work.myWorkCategory = QStringLiteral("阅读示例,全部,单词本");
    SingleWordWidget card(word, work);
    ASSERT_NE(card.addButton(), nullptr);
    for (int press = 1; press <= 2; ++press) {
        // Replaces the last toast before each press. Otherwise the check after the second press
        // could pass on the message left by the first.
        platform::DialogService::instance().toast(QString(), 1);
        run(card.onAddToWordBook());
        EXPECT_EQ(toast(), QStringLiteral("添加成功")) << press;
    }
    EXPECT_EQ(apiRequests("POST", "/api/PublishWork/addTextToWork").size(), 1u);
    // The button depends on the login at the time a card is built, so a second card is made after
    // logging out.
    logOut();
    SingleWordWidget guest(word, work);
    EXPECT_EQ(guest.addButton(), nullptr);
}

TEST_F(ReaderTest, AnAnswerIsPublishedOnceWhenItsDialogCloses) {
    logInDemo();
    AllWork work;
    work.userId = 1;
    work.myWorkCategory = QStringLiteral("三年级,英文,Unit one");
    SingleWordWidget card(QStringLiteral("kite"), work);
    // The task is started without being awaited, which leaves the test free to watch for the
    // dialog and to close it itself.
    platform::fireAndForget(card.onAsk(QStringLiteral("Sample")));
    ASSERT_TRUE(WaitUntil([] { return platform::DialogService::instance().isShown(QStringLiteral("wordDetail")); }, 15000));
    // The card stops being busy once the answer is on screen; it does not stay so until the dialog
    // closes.
    EXPECT_FALSE(card.busy());
    const auto asked = apiRequests("POST", "/api/Alicloud/Chat");
    ASSERT_FALSE(asked.empty());
    const Json chat = Json::parse(asked[0]["body"].get<std::string>());
    EXPECT_EQ(chat["Messages"][0]["content"], "你是个语言学习专家");
    // "Sample" asks for two example sentences, with the card's word and a full-width comma in
    // front. The message before it sets the role of the model.
    EXPECT_EQ(chat["Messages"][1]["content"], "kite，根据这个字给出2个例句，只需要返回例句");
    // While the dialog is open the answer must not have been published yet. The full path is
    // compared because addTextToWork begins with the same text.
    EXPECT_TRUE(apiRequests("POST", "/api/PublishWork").empty() ||
                apiRequests("POST", "/api/PublishWork")[0]["decodedPath"] != "/api/PublishWork");

    // Closing the dialog is what sends the answer off. The request follows some time later, so it
    // is polled for.
    platform::DialogService::instance().dismissTag(QStringLiteral("wordDetail"));
    ASSERT_TRUE(WaitUntil([] {
        for (const auto& r : apiRequests("POST", "/api/PublishWork"))
            if (r["decodedPath"] == "/api/PublishWork") return true;
        return false;
    }, 5000));
    // The parts of the form are gathered by name. A part without text is entered as an empty
    // string, so an uploaded file would still show up in the count of "File" below.
    std::map<std::string, std::string> form;
    for (const auto& r : apiRequests("POST", "/api/PublishWork"))
        if (r["decodedPath"] == "/api/PublishWork")
            for (const auto& p : r["parts"]) form[p["name"]] = p.value("text", "");
    EXPECT_EQ(form["Status"], "10");
    EXPECT_EQ(form["PhotoFileName"], "chun_se15.jpg");
    // The third part of the work's path, "Unit one", has given way to the word book's name; the
    // grade and the subject stay.
    EXPECT_EQ(form["MyWorkCategory"], "三年级,英文,Words");
    EXPECT_EQ(form["FontColour"], "Color(0xff000000)");
    EXPECT_EQ(form["UserId"], "1");
    EXPECT_EQ(form.count("File"), 0u);
    // The server can have recorded the request before the card shows its toast, so the toast has a
    // wait of its own.
    ASSERT_TRUE(WaitUntil([] { return toast() == QStringLiteral("添加成功"); }, 15000));
}

// publishBody is static and needs neither server nor login, so this runs without the fixture.
TEST(ReaderWordCard, PublishedAnswersTakeTheWordBookOfTheirPath) {
    struct Case {
        std::optional<QString> path;
        std::optional<QString> expected;
    };
    // The third part is replaced and what follows it is kept: "a,b,第三,d" becomes "a,b,单词本,d". The
    // path with "Unit one" gets "Words", those with a Chinese third part get "单词本". A path of two
    // parts has nothing to replace and stays as it is.
    const std::vector<Case> cases = {
        {QStringLiteral("三年级,英文,Unit one"), QStringLiteral("三年级,英文,Words")},
        {QStringLiteral("三年级,语文,第一单元"), QStringLiteral("三年级,语文,单词本")},
        {QStringLiteral("三年级,语文"), QStringLiteral("三年级,语文")},
        {QStringLiteral("a,b,第三,d"), QStringLiteral("a,b,单词本,d")},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        AllWork w;
        w.myWorkCategory = c.path;
        // Optionals are compared, so a work without a path must give a body without one, not one
        // with an empty string.
        EXPECT_EQ(SingleWordWidget::publishBody(QStringLiteral("answer"), w).myWorkCategory, c.expected);
    }
}

// The script of the text picks the subject and its length picks the book. Two Chinese characters
// or two English words still count as a word; three of either go to the key sentences.
TEST_F(ReaderTest, WordsAskedFromAnAnswerGoToTheGradesWordBookOrKeySentences) {
    IdNameModel grade;
    grade.id = 3;
    grade.name = QStringLiteral("小学三年级");
    // The path begins with the grade's name while the setting holds just its id, so the list must
    // contain a grade with that id.
    GlobalStore::getInstance().gradeList = {grade};
    UserTools::instance()->setPublishGradeId(3);
    EXPECT_EQ(SingleWordWidget::_getCate(QStringLiteral("你好")), QStringLiteral("小学三年级,语文,单词本"));
    EXPECT_EQ(SingleWordWidget::_getCate(QStringLiteral("你好吗")), QStringLiteral("小学三年级,语文,重点句子"));
    EXPECT_EQ(SingleWordWidget::_getCate(QStringLiteral("good morning")), QStringLiteral("小学三年级,英文,单词本"));
    EXPECT_EQ(SingleWordWidget::_getCate(QStringLiteral("how are you")), QStringLiteral("小学三年级,英文,重点句子"));
    // The setting lives in a singleton and would otherwise carry grade 3 into later tests.
    UserTools::instance()->setPublishGradeId(0);
}

TEST_F(ReaderTest, TheLineListTranslatesInPlaceAndBack) {
    const QStringList lines = {QStringLiteral("Knowledge is power."), QStringLiteral("短句"),
                               QStringLiteral("The early bird catches the worm.")};
    ContentSplitList list(lines, AllWork());
    // The picture button depends on the length of the line. Three English words are too few and
    // six are enough.
    EXPECT_FALSE(list.hasAiImageButton(0));
    EXPECT_FALSE(list.hasAiImageButton(1));
    EXPECT_TRUE(list.hasAiImageButton(2));  // six words
    run(list.onTranslate(0));
    EXPECT_EQ(list.lines()[0], QStringLiteral("知识就是力量。"));
    // The widget of the line holds the sentence as well, and it has to change together with the
    // list's entry.
    EXPECT_EQ(list.wordsOf(0)->sentence(), QStringLiteral("知识就是力量。"));
    run(list.onTranslate(0));
    EXPECT_EQ(list.lines()[0], lines[0]);

    answer(QStringLiteral("^/api/Translate"), Json{{"code", 1}, {"msg", "busy"}, {"data", nullptr}}, 1);
    run(list.onTranslate(1));
    EXPECT_EQ(list.lines()[1], QStringLiteral("短句"));
    EXPECT_EQ(toast(), QStringLiteral("翻译失败~"));
}

TEST_F(ReaderTest, ARefusedPictureShowsTheFailure) {
    AllWork work;
    work.myWorkCategory = QStringLiteral("一年级,英文,第一单元");
    ContentSplitList list({QStringLiteral("1. A red kite flies over the *green* hill")}, work);
    answer(QStringLiteral("^/api/Alicloud/ImageGen"), Json{{"code", 4}, {"msg", "refused"}, {"data", "不合规"}}, 1);
    run(list.onAiImage(0));
    // The loading state must end on a refusal too, not just when a picture arrives.
    EXPECT_FALSE(list.loading());
    EXPECT_EQ(toast(), QStringLiteral("生成图片失败，换个描述试试吧~"));
    const auto asked = apiRequests("POST", "/api/Alicloud/ImageGen");
    ASSERT_EQ(asked.size(), 1u);
    const Json body = Json::parse(asked[0]["body"].get<std::string>());
    // The leading "1. " and the asterisks are taken out of the line before it is sent as the
    // description.
    EXPECT_EQ(body["WenAn"], "A red kite flies over the green hill");
    EXPECT_EQ(body["MyWorkCategory"], "一年级,英文,AI图片");
}

TEST_F(ReaderTest, ATappedWordIsReadAddedAndOpensItsCard) {
    logInDemo();
    // In category 125 a tap reads the word and opens its card but does not add it to the word
    // book.
    for (qint64 category : {0, 125}) {
        SCOPED_TRACE(category);
        AppConfig::currentCategoryId = category;
        // Requests are counted from this point on, so the second round does not see the word added
        // by the first.
        const long before = s1().lastSeq();
        // The comma tells the two uses apart: the reading gets the word as tapped, the card gets
        // it without its last character.
        const QString word = unique("word") + QStringLiteral(",");
        ContentSplitList list({word}, AllWork());
        run(list.onWordTap(word));
        ASSERT_TRUE(WaitUntil([&] { return !tts->spoken.isEmpty(); }, 15000));
        EXPECT_EQ(tts->spoken.last(), word);  // punctuation kept for the reading
        size_t added = 0;
        for (const auto& r : s1().requests(before)) added += r.value("decodedPath", "") == "/api/PublishWork/addTextToWork";
        EXPECT_EQ(added, category == 125 ? 0u : 1u);
        auto* card = qobject_cast<SingleWordWidget*>(platform::DialogService::instance().topDialog());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->askedWord(), word.chopped(1));  // the card shows it cleaned
        platform::DialogService::instance().dismiss();
        // The wait above asks for any reading at all, so one left from this round would satisfy it
        // at once in the next.
        tts->spoken.clear();
    }
}

// The tutor chat page against the devserver: the prompts and history it sends, one request
// at a time, Clear during a request, the fallback, picture questions and where answers land.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "platform/dialog/dialog_service.h"
#include "platform/prefs/preferences.h"
#include "support/test_env.h"
#include "providers/translate_ai_provider.h"
#include "store/translate_ai_store.h"
#include "tools/chat_tools.h"
#include "tools/user_tools.h"
#include "tutor_fixture.h"
#include "view/translate_ai/ai_chat_page.h"
#include "view/translate_ai/empty_chat.h"
#include "view/translate_ai/text_message_widget.h"

using namespace tutor_test;
using ferrolux_test::WaitUntil;
using nlohmann::json;

namespace {

const QString kChatPath = QStringLiteral("/api/Alicloud/Chat");
const QString kVisionPath = QStringLiteral("/api/Alicloud/Vision");

// get throws when the value is not a string, so a field of another type ends the test instead of
// comparing as empty text.
QString str(const json& j) { return QString::fromStdString(j.get<std::string>()); }

// Role and content of every message of a chat request, "role: content".
QStringList sent(const json& body) {
    QStringList out;
    for (const auto& m : body["Messages"]) out << str(m["role"]) + QStringLiteral(": ") + str(m["content"]);
    return out;
}

class ChatPage : public TutorTest {};

// A text without blanks counts as one word in either language. With blanks it is a sentence, and
// its script then decides between the Chinese and the English prompt. The name 米澜 is taken out
// only for this choice, so 米澜好 is judged as 好.
TEST_F(ChatPage, GrammarModeChoosesThePromptByTheShapeOfTheText) {
    // Only the beginnings of the prompts, compared with startsWith below.
    const QString word = QStringLiteral("用中文解释这个单词，并用英文给2个例句");
    const QString chinese = QStringLiteral(
        "你是一位语法专家，你的名字叫米澜。无论用户输入的是单词还是句子，你的任务是首先判断拼写或语法是否正确，如果有问题，帮助纠正问题。");
    const QString english = QStringLiteral("You are a grammar expert, your name is Miravel.");
    struct Case {
        QString text, prompt;
    };
    const Case cases[] = {
        {QStringLiteral("apple"), word},                         // one English word
        {QStringLiteral("she go to school yesterday"), english},  // an English sentence
        {QStringLiteral("我 喜欢 苹果"), chinese},                // Chinese with blanks
        {QStringLiteral("我喜欢苹果"), word},                     // Chinese without blanks is one "word"
        {QStringLiteral("米澜好"), word},                         // "米澜" removed first: "好" alone
    };
    // One page serves all the cases, so the history grows from case to case. The system prompt at
    // the front must therefore be exchanged for each question, not just set for the first.
    AiChatPage page(MiravelType::grammar);
    for (const Case& c : cases) {
        const long before = server()->lastSeq();
        ask(page, c.text);
        const auto bodies = bodiesTo(kChatPath, before);
        ASSERT_EQ(bodies.size(), 1u) << c.text.toStdString();
        const QString system = str(bodies[0]["Messages"][0]["content"]);
        EXPECT_TRUE(system.startsWith(c.prompt)) << c.text.toStdString() << " got " << system.toStdString();
        // The newest question is the last message, whatever history stands before it.
        EXPECT_EQ(str(bodies[0]["Messages"][0]["role"]), "system");
        // The pupil's own text goes into the history unchanged.
        EXPECT_EQ(sent(bodies[0]).last(), QStringLiteral("user: ") + c.text);
    }
}

TEST_F(ChatPage, AskModeUsesTheStudyAssistantPromptAndKeepsAnswersInOrder) {
    AiChatPage page(MiravelType::ask);
    ask(page, QStringLiteral("什么是光合作用"));
    const auto bodies = bodiesTo(kChatPath, since);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(str(bodies[0]["Messages"][0]["content"]), QStringLiteral("你是一个棠溪,你的名字叫米澜。"));
    EXPECT_EQ(str(bodies[0]["Source"]), "gemini");
    // The list is newest first: index 0 is the answer and index 1 the question it belongs to.
    ASSERT_EQ(page.messages().size(), 2);
    EXPECT_TRUE(page.messages()[0].text.contains(QStringLiteral("什么是光合作用")));
    EXPECT_EQ(page.messages()[0].author.id, "client");
    // The answer carries its question with it, so the pair stays known wherever the answer stands
    // in the list.
    EXPECT_EQ(page.messages()[0].metadata.value("Question").toString(), QStringLiteral("什么是光合作用"));
    EXPECT_EQ(page.messages()[1].text, QStringLiteral("什么是光合作用"));
    EXPECT_EQ(page.messages()[1].author.id, "user");
}

TEST_F(ChatPage, HistoryHoldsTheSystemPromptAndAtMostFiveMessagesOldestFirstWithoutTheGreeting) {
    AiChatPage page(MiravelType::ask);
    // The greeting comes first, so it would be the oldest entry if it were taken into the history.
    page.sendFirstMsg();
    for (int i = 1; i <= 7; ++i) ask(page, QStringLiteral("问题%1").arg(i));
    const auto bodies = bodiesTo(kChatPath, since);
    ASSERT_EQ(bodies.size(), 7u);
    // The first request: the system prompt and the question; the greeting is never sent.
    EXPECT_EQ(sent(bodies[0]).size(), 2);
    const QStringList last = sent(bodies.back());
    // The system prompt plus five. At the seventh question there are seven questions and six
    // answers, thirteen messages, of which question 5, its answer, question 6, its answer and
    // question 7 are sent.
    ASSERT_EQ(last.size(), 6) << last.join(" | ").toStdString();
    EXPECT_TRUE(last[0].startsWith(QStringLiteral("system: ")));
    const QString expectedRoles[] = {"user", "assistant", "user", "assistant", "user"};
    // An empty entry stands for an answer, of which only the role is checked.
    const QString expectedQuestions[] = {"问题5", "", "问题6", "", "问题7"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(last[i + 1].startsWith(expectedRoles[i] + QStringLiteral(": "))) << last[i + 1].toStdString();
        if (!expectedQuestions[i].isEmpty()) {
            EXPECT_EQ(last[i + 1], QStringLiteral("user: ") + expectedQuestions[i]);
        }
    }
    for (const QString& line : last) EXPECT_FALSE(line.contains(QStringLiteral("您好，我是米澜"))) << line.toStdString();
    // The limit applies to the history the page keeps, not only to what it sends.
    EXPECT_EQ(page.history().size(), 6u);
}

TEST_F(ChatPage, ASecondQuestionWhileOneIsPendingIsRefusedAndNeverBecomesTheFirstAnswersQuestion) {
    // Holds the first answer back long enough for the other questions to be pressed while it is
    // pending.
    server()->delay(QStringLiteral("^/api/Alicloud/Chat"), 1500, 1);
    AiChatPage page(MiravelType::ask);
    // Called directly and not through ask(), since the test has to go on before the answer
    // arrives.
    page._handleSendPressed(QStringLiteral("第一个问题"), std::nullopt);
    ASSERT_TRUE(page.pendingMessage().has_value());
    page._handleSendPressed(QStringLiteral("第二个问题"), std::nullopt);
    EXPECT_EQ(platform::DialogService::instance().currentToast(), AiChatPage::kBusyToast);
    // A picture question is refused the same way.
    page._handleSendPressed(QString(), QStringLiteral("/nonexistent.jpg"));
    ASSERT_TRUE(waitIdle(page));
    EXPECT_FALSE(texts(page).contains(QStringLiteral("第二个问题")));
    EXPECT_FALSE(texts(page).contains(QStringLiteral("请分析这张图片")));
    // One question and one answer. A refused question leaves no message, and the missing file is
    // not even looked at, as no picture error appears.
    ASSERT_EQ(page.messages().size(), 2);
    EXPECT_EQ(page.messages()[0].metadata.value("Question").toString(), QStringLiteral("第一个问题"));
    EXPECT_EQ(bodiesTo(kChatPath, since).size(), 1u);
    // The next question is accepted.
    ask(page, QStringLiteral("第二个问题"));
    EXPECT_EQ(page.messages()[0].metadata.value("Question").toString(), QStringLiteral("第二个问题"));
}

TEST_F(ChatPage, ClearWhileAnAnswerIsPendingDropsTheLateAnswerAndAcceptsTheNextQuestion) {
    server()->delay(QStringLiteral("^/api/Alicloud/Chat"), 1000, 1);
    AiChatPage page(MiravelType::ask);
    page._handleSendPressed(QStringLiteral("会被清除的问题"), std::nullopt);
    ASSERT_TRUE(page.pendingMessage().has_value());
    // Clear drops the messages and the history and also ends the pending state; otherwise the next
    // question would be refused as busy.
    page.clear();
    EXPECT_TRUE(page.messages().isEmpty());
    EXPECT_TRUE(page.history().empty());
    // The next question goes out at once, while the first is still on its way.
    page._handleSendPressed(QStringLiteral("新的问题"), std::nullopt);
    ASSERT_TRUE(waitIdle(page));
    ASSERT_TRUE(WaitUntil([&] { return bodiesTo(kChatPath, since).size() == 2; }));
    // Longer than the delay of one second, so the old answer has had its chance to appear. Without
    // this wait the checks could pass merely by being early.
    QTest::qWait(1500);  // the first request's late answer has come and gone
    const QStringList shown = texts(page);
    ASSERT_EQ(shown.size(), 2) << shown.join(" | ").toStdString();
    EXPECT_EQ(shown[1], QStringLiteral("新的问题"));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("新的问题")));
    for (const QString& t : shown) EXPECT_FALSE(t.contains(QStringLiteral("会被清除的问题")));
    // The late answer must not bring back a pending state either.
    EXPECT_FALSE(page.pendingMessage().has_value());
}

TEST_F(ChatPage, TheAnswerReplacesItsOwnPlaceholderWhenTheGreetingArrivesMeanwhile) {
    server()->delay(QStringLiteral("^/api/Alicloud/Chat"), 800, 1);
    AiChatPage page(MiravelType::ask);
    page._handleSendPressed(QStringLiteral("勾股定理的公式是什么"), std::nullopt);
    // The placeholder was at index 0 and is at index 1 from here on. An answer stored by position
    // would overwrite the greeting, so it has to find its placeholder by identity.
    page.sendFirstMsg();  // now on top of the placeholder
    ASSERT_TRUE(waitIdle(page));
    const QStringList shown = texts(page);
    ASSERT_EQ(shown.size(), 3) << shown.join(" | ").toStdString();
    // The greeting of the ask mode; the grammar mode's has the id local_123.
    EXPECT_EQ(page.messages()[0].id, QStringLiteral("local_456"));
    EXPECT_TRUE(shown[1].contains(QStringLiteral("$a^2 + b^2 = c^2$")));
    EXPECT_EQ(shown[2], QStringLiteral("勾股定理的公式是什么"));
}

TEST_F(ChatPage, WhenEveryChannelFailsTheDirectCallAnswersOrTheFailureIsShown) {
    struct Case {
        const char* what;
        bool fallbackWorks;
    };
    const Case cases[] = {{"fallback answers", true}, {"both fail", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second round would otherwise start with the faults of the first.
        server()->clearFaults();
        failAllChannels("Chat", "code");
        // The direct call has its own address and is not among the channels, so it needs its own
        // fault.
        if (!c.fallbackWorks) server()->fail(QStringLiteral("^/api/v1/services/aigc/text-generation"), 500);
        const long before = server()->lastSeq();
        // The counter is kept outside the page and has a value from earlier use, so only its
        // difference can be checked.
        const qint64 countBefore = UserTools::instance()->getUseAiChatCount();
        AiChatPage page(MiravelType::grammar);
        ask(page, QStringLiteral("米岚 she go home"));
        int direct = 0;
        // Adds 1 for each request with that label. Exactly one is expected: the direct call is
        // made once, also when it fails.
        for (const auto& e : server()->requests(before)) direct += e.value("label", "") == "dashscope";
        EXPECT_EQ(direct, 1);
        const ChatMessage answer = page.messages()[0];
        if (c.fallbackWorks) {
            // The direct call gets the rewritten question without the name.
            EXPECT_TRUE(answer.text.startsWith(QStringLiteral("（通义千问）"))) << answer.text.toStdString();
            // Taking the name out leaves the blank that followed it, hence the space before "she".
            EXPECT_TRUE(answer.text.contains(QStringLiteral("关于“ she go home”"))) << answer.text.toStdString();
            EXPECT_EQ(UserTools::instance()->getUseAiChatCount(), countBefore + 1);
        } else {
            EXPECT_TRUE(answer.text.startsWith(QStringLiteral("请求失败了 所有AI模型都失败了"))) << answer.text.toStdString();
            // A failure shown to the pupil is not counted as an answer.
            EXPECT_EQ(UserTools::instance()->getUseAiChatCount(), countBefore);
        }
        // The message keeps the question as it was typed, although the model got it without the
        // name.
        EXPECT_EQ(answer.metadata.value("Question").toString(), QStringLiteral("米岚 she go home"));
    }
}

TEST_F(ChatPage, PictureQuestions) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("words.png"));
    // A plain white picture is enough, since the checks need a readable image file and not its
    // content.
    QImage image(400, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(picture));
    QFile garbage(dir.filePath(QStringLiteral("garbage.jpg")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture");
    garbage.close();

    struct Case {
        const char* what;
        QString text, file;
        const char* visionFailure;  // nullptr: the channels work
        QString pupilMessage, answerStartsWith;
        bool sent;
    };
    // The last two cases both end in an error text but differ in where they fail: a failed
    // analysis was sent to the server, while an unreadable file stops before any request.
    const Case cases[] = {
        {"empty text becomes the default prompt", QString(), picture, nullptr, QStringLiteral("请分析这张图片"),
         QStringLiteral("（Gemini）图片中的文字"), true},
        {"text goes with the picture", QStringLiteral("这是什么"), picture, nullptr, QStringLiteral("这是什么"),
         QStringLiteral("（Gemini）图片中的文字"), true},
        {"analysis fails", QStringLiteral("看看"), picture, "code", QStringLiteral("看看"),
         QStringLiteral("图片分析失败，请稍后再试"), true},
        {"unreadable file", QStringLiteral("看看"), dir.filePath(QStringLiteral("missing.jpg")), nullptr, QStringLiteral("看看"),
         QStringLiteral("图片处理出错，请稍后再试"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Failures set for the third case must not reach the fourth.
        resetChannelFailures();
        if (c.visionFailure) failAllChannels("Vision", c.visionFailure);
        const long before = server()->lastSeq();
        AiChatPage page(MiravelType::ask);
        page._handleSendPressed(c.text, c.file);
        ASSERT_TRUE(waitIdle(page));
        ASSERT_EQ(page.messages().size(), 2);
        EXPECT_EQ(page.messages()[1].text, c.pupilMessage);
        EXPECT_TRUE(page.messages()[0].text.startsWith(c.answerStartsWith)) << page.messages()[0].text.toStdString();
        const auto bodies = bodiesTo(kVisionPath, before);
        EXPECT_EQ(!bodies.empty(), c.sent);
        if (!bodies.empty()) {
            // The prompt sent is the text shown as the pupil's message, so with no text typed both
            // are the default prompt.
            EXPECT_EQ(str(bodies[0]["Prompt"]), c.pupilMessage);
            EXPECT_EQ(str(bodies[0]["CCode"]), "SG");
        }
        if (!c.visionFailure && c.sent) {
            // Here the answer keeps the text as typed: in the first case that is empty, not the
            // default prompt.
            EXPECT_EQ(page.messages()[0].metadata.value("Question").toString(), c.text);
        }
        // A picture question goes to the vision address alone, even when the analysis fails.
        EXPECT_TRUE(bodiesTo(kChatPath, before).empty());
    }
}

TEST_F(ChatPage, TheTitleFollowsTheChannelAndAFirstPageChoosesOne) {
    // The store is shared by all pages, so the state of a first page has to be restored by hand.
    translateAIStore()->channelChosen = false;
    AiChatPage page(MiravelType::grammar);
    EXPECT_TRUE(translateAIStore()->channelChosen);
    page.switchToPage(ChatChannel::ali);
    EXPECT_EQ(page.title(), QStringLiteral("语法（阿里千问）"));
    // As the flag is set by now, this page must not choose again. Its title names the channel set
    // on the other page.
    AiChatPage other(MiravelType::ask);  // the choice is kept
    EXPECT_EQ(other.title(), QStringLiteral("问米澜（阿里千问）"));
}

TEST_F(ChatPage, WithTheGreetingOffAnEmptyChatShowsTheSamplesWhichSendThemselves) {
    AiChatPage page(MiravelType::ask);
    page.show();
    EXPECT_TRUE(page.showsEmptyState());
    // Waits beyond the greeting's delay, so that an empty list means no greeting and not one still
    // to come.
    QTest::qWait(AiChatPage::kGreetingDelayMs + 200);
    EXPECT_TRUE(page.messages().isEmpty());  // no greeting with the switch off
    // One tap both fills in and sends the sample; nothing else is pressed.
    page.emptyState()->tapSample(0);
    EXPECT_FALSE(page.showsEmptyState());
    ASSERT_TRUE(waitIdle(page));
    EXPECT_EQ(page.messages()[1].text, QStringLiteral("family的语法"));
    // An emptied chat shows the samples again, not just a new one.
    page.clear();
    EXPECT_TRUE(page.showsEmptyState());
}

TEST_F(ChatPage, WithTheGreetingOnTheGreetingArrivesAndPlaysItsAsset) {
    // Set before the page is made, which then expects a greeting and shows no samples.
    ChatTools::instance()->setGreet(true);
    AiChatPage page(MiravelType::grammar);
    EXPECT_FALSE(page.showsEmptyState());
    // The delay has passed without a message, so it has to be counted from the first showing and
    // not from construction.
    QTest::qWait(AiChatPage::kGreetingDelayMs + 200);
    EXPECT_TRUE(page.messages().isEmpty());  // not before the page is first shown
    page.show();
    ASSERT_TRUE(WaitUntil([&] { return !page.messages().isEmpty(); }, 15000));
    EXPECT_EQ(page.messages()[0].id, QStringLiteral("local_123"));
    // Playing starts after the message has appeared, so it needs a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return !playback->played.isEmpty(); }, 15000));
    EXPECT_EQ(playback->played.value(0), QStringLiteral("assets/local_123.mp3"));
    EXPECT_EQ(page.readAloudStatus(), ChatTTsStatus::playing);
    EXPECT_EQ(page.messageView(QStringLiteral("local_123"))->speakerState(), QStringLiteral("playing"));
    // Stop ends the greeting too.
    page.stop();
    EXPECT_EQ(page.readAloudStatus(), ChatTTsStatus::stop);
    // A second read-aloud while one plays is refused.
    page.readAloud(QStringLiteral("local_123"), page.messages()[0].text);
    // The greeting from before and this repeat. The count is read without a wait, so playing the
    // stored sound starts within the call.
    ASSERT_EQ(playback->played.size(), 2);
    page.readAloud(QStringLiteral("local_123"), page.messages()[0].text);
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("语音播放中,稍后再试"));
    // The refused call must not reach the player; the count stays at two.
    EXPECT_EQ(playback->played.size(), 2);
}

}  // namespace

namespace {

TEST_F(ChatPage, OnlyTheFirstThreeAnswersOfTheInstallationAreReadAloudByThemselves) {
    platform::Preferences* prefs = QCoro::waitFor(platform::Preferences::getInstance());
    // With two answers counted, the next one is the third and the last to be read aloud without
    // being asked.
    ASSERT_TRUE(prefs->setInt(QStringLiteral("__USEAICHATCOUNTKEY__"), 2));  // two answers so far
    AiChatPage page(MiravelType::ask);
    // Counts the speech requests since the start of the test. Reading an answer aloud needs one,
    // so the number shows whether it happened.
    auto gatewayRequests = [&] {
        int n = 0;
        for (const auto& e : server()->requests(since)) n += e.value("label", "") == "nls-gateway";
        return n;
    };

    ask(page, QStringLiteral("第三个回答会读出来"));
    const QString third = page.messages()[0].id;
    // The page marks the message being read. The id is compared again after the next answer to
    // show that the mark has not moved.
    EXPECT_EQ(page.currentMessageId(), third);
    // The speech is fetched after the answer is shown, so both its request and its end are waited
    // for before the status is read.
    ASSERT_TRUE(WaitUntil([&] { return !page.requesting() && gatewayRequests() == 1; }, 15000));
    EXPECT_EQ(page.readAloudStatus(), ChatTTsStatus::playing);
    // The sound file is named after the message, which ties what is played to this answer.
    EXPECT_TRUE(playback->played.value(0).endsWith(QStringLiteral("miravel_") + third + QStringLiteral(".mp3")));
    EXPECT_EQ(UserTools::instance()->getUseAiChatCount(), 3);
    // Stopped before the next question, so that its silence comes from the limit and not from a
    // reading still in progress.
    page.stop();
    EXPECT_EQ(page.readAloudStatus(), ChatTTsStatus::stop);

    ask(page, QStringLiteral("第四个回答不会"));
    // Time for an unwanted speech request to show up before they are counted.
    QTest::qWait(500);
    EXPECT_EQ(gatewayRequests(), 1);
    EXPECT_EQ(page.currentMessageId(), third);
    // The counter goes on past three; the limit only compares with it.
    EXPECT_EQ(UserTools::instance()->getUseAiChatCount(), 4);
}

}  // namespace

// The AI repository against the devserver's app-server fakes: attempts across provider
// channels and their order, unwrapping of the answer, the re-probe of the servers after
// every channel failed, the generation endpoints and the usage counters.
#include <gtest/gtest.h>

#include "ai_test_support.h"
#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "network/ai_repository.h"
#include "network/base/api.h"
#include "support/app_services.h"
#include "tools/statistics_tools.h"
#include "utils/plain_http_client.h"

using namespace ai_test;
using nlohmann::ordered_json;

namespace {

// The image test expects this value in the authorization header, and the failing-servers test
// checks that it stays out of the log.
const char* kFallbackToken = "b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64";

// Starts each test with no injected faults, no failing channels and the timezone flag off, so the
// expected fallback order is known. The counters are checked as differences from a value read
// inside the test, because they are not reset here.
class AiRepositoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ferrolux_test::StartAppServices();
    }

    void SetUp() override {
        // startServer also sets the server lists, hosts and keys again on each call, which undoes
        // what an earlier test changed in them.
        if (!startServer()) GTEST_SKIP() << "devserver did not start";
        DeploySettings::set(QStringLiteral("fallbackBearerToken"), kFallbackToken);
        server().clearFaults();
        resetFailures();
        AppConfig::isChinaTimezone = false;
        _stats = run(StatisticsTools::getInstance());
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped the test, and server() would then
        // dereference an empty pointer.
        if (!startServer()) return;
        server().clearFaults();
        resetFailures();
        AppConfig::isChinaTimezone = false;
    }

    // Tells the devserver to fail `endpoint` for one channel. The tests use the modes "code",
    // "empty" and "garbage", and "*" as the endpoint to cover chat and vision together. The ASSERT
    // leaves just this helper, so a calling test continues after a failure here.
    static void failSource(const char* endpoint, const QString& source, const char* mode = "code") {
        const ordered_json body{{"endpoint", endpoint}, {"source", source.toStdString()}, {"mode", mode}};
        const auto reply = run(PlainHttpClient::post(QUrl(server().urlFor("api") + "/__ai/fail"),
                                                     QByteArray::fromStdString(body.dump()),
                                                     {{"Content-Type", "application/json"}}));
        ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
    }
    static void resetFailures() {
        run(PlainHttpClient::post(QUrl(server().urlFor("api") + "/__ai/reset"), "{}", {{"Content-Type", "application/json"}}));
    }

    // The "Source" of every request to `path` after `since`, in order.
    static QStringList sourcesSent(const QString& path, long since) {
        QStringList out;
        for (const auto& e : server().requests(since))
            if (QString::fromStdString(e.value("path", "")) == path)
                out << QString::fromStdString(nlohmann::json::parse(e["body"].get<std::string>())["Source"].get<std::string>());
        return out;
    }

    static std::vector<GptMessage> question(const QString& text) {
        return {{"system", "请简洁回答"}, {"user", text}};
    }

    StatisticsTools* _stats = nullptr;
};

TEST(AnswerUnwrapping, PlainTextCompletionAndTwiceWrappedCompletion) {
    // Wraps `content` as the message of a single choice. Because dump() returns text, passing one
    // completion into the next nests it as an escaped string: `twice` needs two unwrappings to
    // reach "Hi", and for `thrice` two unwrappings stop at `once`.
    auto completion = [](const ordered_json& content) {
        return ordered_json{{"id", "x"}, {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}
            .dump();
    };
    const std::string once = completion("Hi");
    const std::string twice = completion(once);
    const std::string thrice = completion(twice);
    struct Case {
        QString data, answer;
    };
    const Case cases[] = {
        {"plain answer", "plain answer"},
        {"", ""},
        {QString::fromStdString(once), "Hi"},
        {QString::fromStdString(twice), "Hi"},
        {QString::fromStdString(thrice), QString::fromStdString(once)},  // at most two levels
        {QString::fromStdString(completion(nullptr)), ""},
        {R"({"choices":[{"index":0}]})", ""},
        // A second level that does not decode leaves the first level's text.
        {QString::fromStdString(completion("{choices: broken")), "{choices: broken"},
        {QString::fromStdString(completion(R"({"choices":[{"message":{"content":null}}]})")),
         R"({"choices":[{"message":{"content":null}}]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(AiRepository::unwrapChatAnswer(c.data), c.answer) << c.data.toStdString();

    // A first level that is not a well-formed completion fails (the caller keeps the raw data).
    for (const char* bad : {R"({"choices": [)", R"({"choices":[]})", R"({"choices":[{"message":{"content":1}}]})"})
        EXPECT_ANY_THROW(AiRepository::unwrapChatAnswer(bad)) << bad;
}

TEST_F(AiRepositoryTest, ChatAnswersInEveryReplyShapeWithOneRequestAndOneCount) {
    // However the channel's fake wraps its answer, the caller must get bare text, so a leading
    // brace would mean that a completion was passed on undecoded. The question must also reappear
    // in the answer.
    for (const char* source : {"gemini", "gpt", "deeps"}) {
        const long since = server().lastSeq();
        const qint64 calls = _stats->getTodayAiCallCount();
        const vesk_result r = run(AiRepository::aliChat(source, question("什么是光合作用")));
        ASSERT_EQ(r.code, 0) << source << " " << r.msg.value_or("").toStdString();
        const QString answer = r.data.value_or("");
        EXPECT_FALSE(answer.startsWith("{")) << source << ": " << answer.toStdString();
        EXPECT_TRUE(answer.contains("什么是光合作用")) << source;
        // A first channel that answers must end the search: one request, and the counter up by
        // one.
        EXPECT_EQ(sourcesSent("/api/Alicloud/Chat", since), QStringList{source});
        EXPECT_EQ(_stats->getTodayAiCallCount(), calls + 1);
    }
    // The markdown answer with a formula arrives intact.
    const vesk_result r = run(AiRepository::aliChat("deeps", question("勾股定理的公式是什么")));
    EXPECT_TRUE(r.data.value_or("").contains("$a^2 + b^2 = c^2$")) << r.data.value_or("").toStdString();

    // Undecodable completion text: success with the raw data.
    failSource("Chat", "kimi", "garbage");
    const vesk_result raw = run(AiRepository::aliChat("kimi", question("x")));
    EXPECT_EQ(raw.code, 0);
    EXPECT_EQ(raw.data, QString(R"({"choices": [)"));
}

TEST_F(AiRepositoryTest, ChatTriesOtherChannelsInOrderAndSkipsOnlyTheCallersChannel) {
    // `attempts` lists the expected channels in order, starting with the caller's own. `failing`
    // may name a channel that must not be reached, such as deeps in the last case.
    struct Case {
        bool mainland;
        QString source;
        QStringList failing;
        QStringList attempts;
        bool succeeds;
    };
    // After the caller's channel these cases fall back to deeps and then ali with the flag set,
    // and to gpt and then gemini without it. In the first case gemini and deeps fail, so ali
    // answers as the third attempt.
    const Case cases[] = {
        {true, "gemini", {"gemini", "deeps"}, {"gemini", "deeps", "ali"}, true},
        {false, "deeps", {"deeps", "gpt"}, {"deeps", "gpt", "gemini"}, true},
        {true, "gpt", {"gpt", "deeps", "ali"}, {"gpt", "deeps", "ali"}, false},
        {false, "kimi", {"kimi", "gpt", "gemini", "deeps"}, {"kimi", "gpt", "gemini"}, false},
    };
    for (const Case& c : cases) {
        // Failures stay set on the devserver between cases: without this the gemini failure of the
        // first case would break the second, where gemini has to answer.
        resetFailures();
        for (const QString& s : c.failing) failSource("Chat", s);
        AppConfig::isChinaTimezone = c.mainland;
        const long since = server().lastSeq();
        const qint64 calls = _stats->getTodayAiCallCount();
        const vesk_result r = run(AiRepository::aliChat(c.source, question("你好")));
        EXPECT_EQ(sourcesSent("/api/Alicloud/Chat", since), c.attempts) << c.source.toStdString();
        // An attempt that the channel answered with an error counts too, so three attempts add 3
        // even when the last one fails.
        EXPECT_EQ(_stats->getTodayAiCallCount(), calls + c.attempts.size());
        if (c.succeeds) {
            EXPECT_EQ(r.code, 0);
        } else {
            EXPECT_EQ(r.code, 500);
            // The message is a fixed text plus the display name of the last channel tried; for the
            // third case that is the name of ali.
            EXPECT_EQ(r.msg, "所有AI模型都失败了，请检查网络连接 " + chatChannelDisplayName(
                                                                   *chatChannelFromName(c.attempts.last())) + " 暂时不可用");
            EXPECT_FALSE(r.data.has_value());
        }
    }
}

// Here the HTTP request itself fails instead of the channel reporting an error. The result then
// has code 1001 instead of 500, a general message without a channel name, and no attempt is
// counted.
TEST_F(AiRepositoryTest, ChatOnServersThatAllFailGivesTheFixedErrorAndCountsNothing) {
    server().fail("^/api/Alicloud/Chat$", 502);
    const qint64 calls = _stats->getTodayAiCallCount();
    // Created before the call so that it captures the log lines of the attempts.
    LogCapture log;
    const vesk_result r = run(AiRepository::aliChat("ali", question("你好")));
    EXPECT_EQ(r.code, 1001);
    EXPECT_EQ(r.msg, "所有AI模型都失败了，请检查网络连接 出错了，请稍后再试");
    EXPECT_EQ(_stats->getTodayAiCallCount(), calls);
    EXPECT_TRUE(log.text().contains("aliChat error with source ali")) << log.text().toStdString();
    // With the flag off the order is ali, gpt, gemini, which makes gemini attempt 3.
    EXPECT_TRUE(log.text().contains("Retrying aliChat with model: gemini (attempt 3)"));
    EXPECT_FALSE(log.text().contains(kFallbackToken));
}

TEST_F(AiRepositoryTest, AfterEveryChannelFailedTheWorkingServersAreProbedAgain) {
    const QString live = server().baseUrl();
    const QString dead = "https://dead.localhost:1";
    // These three cover the channels that chat and vision try here, so both calls run out of
    // channels and reach the probe.
    for (const char* s : {"gpt", "gemini", "deeps"}) failSource("*", s);

    // The probe finds the live server: the shared list becomes exactly its result.
    AppConfig::apiServerList() = {dead, live};
    AppConfig::avaliableServers() = {dead, live};
    // The address and the current server are remembered to check that the probe replaces the
    // contents of the list and nothing else: code that holds a reference to the list must see the
    // new servers.
    QStringList* shared = &AppConfig::avaliableServers();
    const QString current = AppConfig::currentServer();
    long since = server().lastSeq();
    EXPECT_NE(run(AiRepository::aliChat("gpt", question("你好"))).code, 0);
    EXPECT_EQ(AppConfig::avaliableServers(), QStringList{live});
    EXPECT_EQ(&AppConfig::avaliableServers(), shared);
    EXPECT_EQ(AppConfig::currentServer(), current);
    // The live server must see exactly one probe request for one failed call, not one per channel.
    EXPECT_EQ(countRequests("api", "^/api/MyWorks/102/1/0$", since), 1);

    // Vision does the same.
    AppConfig::avaliableServers() = {dead, live};
    since = server().lastSeq();
    // Vision returns a plain string, so running out of channels shows as the text "Error" and not
    // as a code.
    EXPECT_EQ(run(AiRepository::aliVision(AiModel{"SG", "?", "gpt", renderLines({"Hi"})})), "Error");
    EXPECT_EQ(AppConfig::avaliableServers(), QStringList{live});
    EXPECT_EQ(countRequests("api", "^/api/MyWorks/102/1/0$", since), 1);

    // No server answers the probe: the list stays as it was.
    AppConfig::apiServerList() = {dead};
    AppConfig::avaliableServers() = {live, dead};
    EXPECT_NE(run(AiRepository::aliChat("gpt", question("你好"))).code, 0);
    EXPECT_EQ(AppConfig::avaliableServers(), QStringList({live, dead}));
    AppConfig::apiServerList() = {live};
    AppConfig::avaliableServers() = {live};
}

TEST_F(AiRepositoryTest, VisionReadsThePictureAndMovesOnWhenAnAnswerIsEmptyOrUndecodable) {
    // "Hello World" appears in the picture but not in the prompt, so finding it in the answer
    // shows that the image data reached the server readable.
    const AiModel model{"SG", "这是什么", "gemini", renderLines({"Hello World"})};
    long since = server().lastSeq();
    const QString answer = run(AiRepository::aliVision(model));
    EXPECT_TRUE(answer.contains("Hello World")) << answer.toStdString();
    EXPECT_EQ(sourcesSent("/api/Alicloud/Vision", since), QStringList{"gemini"});

    // Both modes make vision try the next channel, whereas chat hands a garbage answer back as
    // success. With gemini empty and gpt undecodable, deeps is the third attempt.
    failSource("Vision", "gemini", "empty");
    failSource("Vision", "gpt", "garbage");
    since = server().lastSeq();
    const QString moved = run(AiRepository::aliVision(model));
    EXPECT_TRUE(moved.contains("Deepseek")) << moved.toStdString();
    EXPECT_EQ(sourcesSent("/api/Alicloud/Vision", since), QStringList({"gemini", "gpt", "deeps"}));
    // The request carries the attempt's channel; the model keeps its own.
    EXPECT_EQ(model.Source, "gemini");
}

TEST_F(AiRepositoryTest, ImageGenerationSendsItsFixedFieldsAndCountsAnImage) {
    const qint64 calls = _stats->getTodayAiCallCount(), images = _stats->getTodayAiImageGenCount();
    const long since = server().lastSeq();
    const ordered_json reply = run(AiRepository::aliImageGen("春天来了", "一年级,语文,课文", "baidu"));
    // An ASSERT, because reading "data" below makes sense just for a successful reply.
    ASSERT_EQ(reply.value("code", -1), 0) << reply.dump();
    const QString url = QString::fromStdString(reply["data"].get<std::string>());
    const auto picture = run(PlainHttpClient::get(QUrl(url)));
    EXPECT_TRUE(picture.ok()) << picture.error.toStdString();
    EXPECT_TRUE(picture.body.startsWith("\x89PNG"));

    // The picture download may be logged as well, but it comes later, so the first entry after
    // `since` is the generation request.
    const auto sent = server().requests(since).front();
    // Comparing the whole body as text also fixes the key order and the two values the caller does
    // not pass: an empty Lang and a userId sent as the string "0".
    EXPECT_EQ(sent["body"].get<std::string>(),
              R"({"Source":"baidu","WenAn":"春天来了","Lang":"","userId":"0","MyWorkCategory":"一年级,语文,课文"})");
    EXPECT_EQ(sent["authorization"], std::string("Bearer ") + kFallbackToken);
    // One generated image raises both the general call counter and the image counter.
    EXPECT_EQ(_stats->getTodayAiCallCount(), calls + 1);
    EXPECT_EQ(_stats->getTodayAiImageGenCount(), images + 1);

    // A server failure leaves aliImageGen as an exception and not as a reply, so runForError is
    // needed to read its text.
    server().fail("^/api/Alicloud/ImageGen$", 500);
    EXPECT_EQ(runForError(AiRepository::aliImageGen("x", "y", "gpt")), "All servers failed");
}

TEST_F(AiRepositoryTest, SpeechHandsTheReplyBackAndLetsServerFailuresThrough) {
    VoiceAiModel model;
    model.Voice = "aitong";
    model.WenAn = "你好";
    model.UserId = 1;
    model.WorkId = 999999;
    model.Source = "ali";
    model.Lang = "zh";
    const qint64 audio = _stats->getTodayAudioGenCount();
    const long since = server().lastSeq();
    const ordered_json reply = run(AiRepository::aliSpeech(model));
    // Just the shape is checked, so a reply that carries an error code passes as well.
    EXPECT_TRUE(reply.is_object() && reply.contains("code")) << reply.dump();
    // Stays empty when no speech request was logged, which makes the comparison below fail.
    std::string sentBody;
    for (const auto& e : server().requests(since))
        if (e.value("path", "") == "/api/Alicloud/Speech") sentBody = e.value("body", "");
    EXPECT_EQ(sentBody, model.toJson().dump());
    EXPECT_EQ(_stats->getTodayAudioGenCount(), audio + 1);

    // Unlike chat, which turns failing servers into a result with code 1001, speech lets the
    // exception reach its caller.
    server().fail("^/api/Alicloud/Speech$", 503);
    EXPECT_EQ(runForError(AiRepository::aliSpeech(model)), "All servers failed");
}

}  // namespace

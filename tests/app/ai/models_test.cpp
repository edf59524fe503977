// The AI request records and the reply models: key order on the wire, and type-checked
// decoding where a wrong type fails instead of turning into a silent default.
#include <gtest/gtest.h>

#include "models/ai_json.h"
#include "models/ai_model.h"
#include "models/chat_channel.h"
#include "models/gpt_vision.h"
#include "models/qianwen_model.h"
#include "models/you_dao_model.h"
#include "store/translate_ai_store.h"

using nlohmann::ordered_json;

namespace {

// The dumps are compared as text because ordered_json keeps insertion order, so a reordered key
// fails just like a wrong value.
TEST(AiRecords, WireKeysAndOrder) {
    AiModel m{"SG", "这是什么？", "kimi", "QUJD"};
    EXPECT_EQ(m.toJson().dump(), R"({"CCode":"SG","Prompt":"这是什么？","Base64":"QUJD","Source":"kimi"})");

    VoiceAiModel v;
    v.CCode = "XX";  // the wire value is fixed
    v.Voice = "aitong";
    v.WenAn = "你好";
    v.UserId = 7;
    v.WorkId = 42;
    v.Source = "ali";
    v.Lang = "zh";
    EXPECT_EQ(v.toJson().dump(),
              R"({"CCode":"CN","Voice":"aitong","WenAn":"你好","UserId":7,"WorkId":42,"Source":"ali","Lang":"zh"})");

    EXPECT_EQ((GptMessage{"user", "hi"}).toJson().dump(), R"({"role":"user","content":"hi"})");

    // Ids are 64-bit like every other id.
    v.UserId = 2147483648LL;
    v.WorkId = 9007199254740993LL;
    EXPECT_EQ(v.toJson()["UserId"].dump(), "2147483648");
    EXPECT_EQ(v.toJson()["WorkId"].dump(), "9007199254740993");
}

TEST(AiRecords, ChannelNamesAndTextForms) {
    QStringList names, shown;
    // Checks that each name converts back to its channel, and collects both lists so that the
    // order of the values is fixed too.
    for (ChatChannel c : chatChannelValues()) {
        names << chatChannelName(c);
        shown << chatChannelDisplayName(c);
        EXPECT_EQ(chatChannelFromName(chatChannelName(c)), c);
    }
    EXPECT_EQ(names, QStringList({"gpt", "gemini", "deeps", "ali", "kimi", "baidu"}));
    EXPECT_EQ(shown, QStringList({"ChatGPT", "Gemini", "Deepseek", "阿里千问", "Kimi", "文言一心"}));
    // Display names are not accepted as channel names.
    EXPECT_FALSE(chatChannelFromName("ChatGPT").has_value());

    TranslateAIStore store;
    // A new store reports gemini although nothing was chosen; channelChosen tells this default
    // apart from a choice.
    EXPECT_EQ(store.aiChannel(), ChatChannel::gemini);
    EXPECT_FALSE(store.channelChosen);
    int changes = 0;
    QObject::connect(&store, &TranslateAIStore::aiChannelChanged, [&] { ++changes; });
    store.setAiChannel(ChatChannel::kimi);
    EXPECT_EQ(changes, 1);
    // The text names the enumerator, not the display name, and ends with a line break and four
    // spaces.
    EXPECT_EQ(store.toString(), "aiChannel: ChatChannel.kimi\n    ");
}

TEST(GptVisionModel, DecodesTheCompletionShapeAndWritesKeysInOrder) {
    // The line breaks inside this literal do not matter, because the comparison below uses the
    // parsed reply's own dump. The null values must survive the round trip as well.
    const auto reply = ordered_json::parse(R"({"id":"c1","object":"chat.completion","created":1700000000,
        "model":"m","choices":[{"index":0,"message":{"role":"assistant","content":"Hi","refusal":null},
        "logprobs":null,"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3},
        "system_fingerprint":"fp"})");
    const GPTVision v = GPTVision::fromJson(reply);
    EXPECT_EQ(v.firstContent(), QString("Hi"));
    EXPECT_EQ(v.toJson().dump(), reply.dump());

    // Absent parts: no choices key gives no answer; null keys are written back as null.
    const GPTVision bare = GPTVision::fromJson(ordered_json::parse(R"({"id":null})"));
    EXPECT_FALSE(bare.firstContent().has_value());
    EXPECT_EQ(bare.toJson().dump(), R"({"id":null,"object":null,"created":null,"model":null,"system_fingerprint":null})");
    // A choice without a message gives no answer and does not throw.
    EXPECT_FALSE(GPTVision::fromJson(ordered_json::parse(R"({"choices":[{"index":0}]})")).firstContent());
}

TEST(GptVisionModel, WrongTypesAndAnEmptyChoiceListFail) {
    // Each text holds one value of a wrong type. The number 1.5 must not be cut down to an
    // integer, and "logprobs" and "refusal", which are null in the valid reply above, fail with
    // these values.
    const char* bad[] = {
        R"([1,2])",
        R"({"created":"yesterday"})",
        R"({"created":1.5})",
        R"({"choices":{"index":0}})",
        R"({"choices":[{"logprobs":{"x":1}}]})",
        R"({"choices":[{"message":{"content":"a","refusal":"no"}}]})",
        R"({"choices":[{"message":{"content":5}}]})",
        R"({"usage":{"total_tokens":"3"}})",
    };
    for (const char* text : bad)
        EXPECT_THROW(GPTVision::fromJson(ordered_json::parse(text)), AiJsonError) << text;
    // Text that is not JSON ends in the same exception type as a wrong type, so callers can catch
    // one error.
    EXPECT_THROW(GPTVision::fromJsonText("{choices"), AiJsonError);
    // An empty list decodes without error and throws when the first answer is asked for, whereas a
    // missing list just gives no answer.
    const GPTVision empty = GPTVision::fromJson(ordered_json::parse(R"({"choices":[]})"));
    EXPECT_THROW(empty.firstContent(), AiJsonError);
}

TEST(QianwenModelTest, DecodesWithAndWithoutOutput) {
    const auto reply = ordered_json::parse(R"({"output":{"choices":[{"finish_reason":"stop",
        "message":{"role":"assistant","content":"答案"}}]},"usage":{"total_tokens":9,"output_tokens":4,
        "input_tokens":5},"request_id":"r1"})");
    const QianwenModel q = QianwenModel::fromJson(reply);
    EXPECT_EQ(q.firstContent(), QString("答案"));
    EXPECT_EQ(q.toJson().dump(), reply.dump());

    // A reply without "output" is valid and has no answer; the checks below show that a present
    // part of the wrong type throws.
    const QianwenModel noOutput = QianwenModel::fromJson(ordered_json::parse(R"({"request_id":"r2"})"));
    EXPECT_FALSE(noOutput.output.has_value());
    EXPECT_FALSE(noOutput.firstContent().has_value());
    EXPECT_THROW(QianwenModel::fromJson(ordered_json::parse(R"({"output":{"choices":"x"}})")), AiJsonError);
    EXPECT_THROW(QianwenModel::fromJson(ordered_json::parse(R"({"usage":{"input_tokens":"5"}})")), AiJsonError);
}

TEST(YouDaoModelTest, RoundTripsInKeyOrderAndRejectsWrongTypes) {
    const auto reply = ordered_json::parse(R"({"orientation":"Up","lanFrom":"zh-CHS","textAngle":"0",
        "errorCode":"0","lanTo":"en","render_image":"QUJD","resRegions":[{"boundingBox":"1,2,3,4","linesCount":2,
        "lineheight":20,"context":"你好","linespace":3,"tranContent":"Hello"}]})");
    const YouDaoModel m = YouDaoModel::fromJson(reply);
    // An ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(m.resRegions.has_value());
    EXPECT_EQ(m.resRegions->at(0).tranContent, QString("Hello"));
    EXPECT_EQ(m.toJson().dump(), reply.dump());
    // The types are strict in both directions: errorCode is a string, so the number 0 fails, and
    // linesCount is a number, so "2" fails.
    EXPECT_THROW(YouDaoModel::fromJson(ordered_json::parse(R"({"errorCode":0})")), AiJsonError);
    EXPECT_THROW(YouDaoModel::fromJson(ordered_json::parse(R"({"resRegions":[{"linesCount":"2"}]})")), AiJsonError);
}

}  // namespace

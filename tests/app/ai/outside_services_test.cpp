// The outside services' clients against the devserver's fakes: the speech-service token,
// OCR and OCR translation, the direct text-generation and chat-completions calls.
#include <gtest/gtest.h>

#include <QDateTime>

#include "ai_test_support.h"
#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "tools/statistics_tools.h"
#include "utils/ali_qian_wen_util.h"
#include "utils/aliyun_util.h"
#include "utils/image_trans_util.h"
#include "utils/open_ai_util.h"
#include "utils/plain_http_client.h"

using namespace ai_test;

namespace {

// Fixture that starts each test from a running devserver, an empty token cache and the real clock.
// The cache (AppConfig::aliToken and its expiry), the keys and AliyunUtil::nowSeconds are static
// and shared by the whole process, so whatever a test changes there has to be undone before the
// next one. The tests call a client through run(), then check both its answer and the requests the
// devserver recorded.
class OutsideServices : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still
        // runs, so TearDown must not rely on the lines below having been reached.
        if (!startServer()) GTEST_SKIP() << "devserver did not start";
        // An empty token with expiry 0 makes the first getToken() of a test go to the service
        // instead of reusing a token left by an earlier test.
        AppConfig::aliToken.clear();
        AppConfig::aliTokenExpireTime() = 0;
        AliyunUtil::nowSeconds = [] { return QDateTime::currentMSecsSinceEpoch() / 1000; };
    }
    void TearDown() override {
        resetKeys();
        // A test may have frozen the clock with its own lambda. Left in place, it would decide
        // token expiry in every later test of this process.
        AliyunUtil::nowSeconds = [] { return QDateTime::currentMSecsSinceEpoch() / 1000; };
    }
};

// Reads the system clock directly instead of through nowSeconds, so its value stays real even
// while a test has replaced that hook.
int64_t realNow() { return QDateTime::currentMSecsSinceEpoch() / 1000; }

TEST_F(OutsideServices, TokenIsFetchedWithAValidSignatureThenServedFromTheCache) {
    LogCapture log;
    // The devserver's request log goes on across tests. Remembering the last number here limits
    // the count below to requests made by this test.
    const long since = server().lastSeq();
    const auto token = run(AliyunUtil::getToken());
    ASSERT_TRUE(token.has_value()) << log.text().toStdString();
    EXPECT_FALSE(token->isEmpty());
    EXPECT_EQ(AppConfig::aliToken, *token);
    // The clock's value plus 3600 means the service must have granted more than an hour, and that
    // the expiry is stored as an absolute time in seconds, not as a duration.
    EXPECT_GT(AppConfig::aliTokenExpireTime(), realNow() + 3600);

    // Equal tokens alone would not prove caching, since a service could hand out the same token
    // twice. The count of one request for two calls does.
    EXPECT_EQ(run(AliyunUtil::getToken()), token);
    EXPECT_EQ(countRequests("nls-meta", "^/$", since), 1);

    // Neither the token, the secret nor the signed query reaches the log.
    const QString logged = log.text();
    EXPECT_FALSE(logged.contains(*token));
    EXPECT_FALSE(logged.contains(kAccessKeySecret));
    EXPECT_FALSE(logged.contains("Signature="));
}

// Pins the boundary of the expiry check: at expiry - 1 the cached token is still served, at expiry
// itself a new one is fetched. The comparison is therefore a strict "now < expiry".
TEST_F(OutsideServices, CachedTokenIsUsedUpToTheSecondBeforeItsExpiry) {
    // Taking the present as the expiry keeps the faked clock within about a second of real time,
    // so the fetch below does not run with a far-off date.
    const int64_t expiry = realNow();
    AppConfig::aliToken = "cached-token";
    AppConfig::aliTokenExpireTime() = expiry;
    const long since = server().lastSeq();

    AliyunUtil::nowSeconds = [expiry] { return expiry - 1; };
    EXPECT_EQ(run(AliyunUtil::getToken()), QString("cached-token"));
    // Both counts in this test start from the same mark: 0 here, and 1 after the clock has moved
    // on by one second.
    EXPECT_EQ(countRequests("nls-meta", "^/$", since), 0);

    AliyunUtil::nowSeconds = [expiry] { return expiry; };
    const auto fresh = run(AliyunUtil::getToken());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NE(*fresh, "cached-token");
    EXPECT_EQ(countRequests("nls-meta", "^/$", since), 1);

    // An empty cached token is never given out, whatever its expiry.
    AppConfig::aliToken.clear();
    // With the expiry an hour ahead, the time check alone would accept the cache, so the empty
    // token is the one reason left to fetch.
    AppConfig::aliTokenExpireTime() = realNow() + 3600;
    AliyunUtil::nowSeconds = [] { return QDateTime::currentMSecsSinceEpoch() / 1000; };
    const auto again = run(AliyunUtil::getToken());
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->isEmpty());
}

// Performs the signing steps by hand, so that a valid signature can be paired with a changed
// query. It then checks that neither a refusal nor a failure touches the cached token or blocks a
// later attempt.
TEST_F(OutsideServices, TokenServiceRefusesATamperedOrWronglyKeyedRequest) {
    const QString query = AliyunUtil::canonicalizedQuery(AliyunUtil::requestParameters(kAccessKeyId));
    // The HMAC key is the secret followed by "&". Without that character the signature would not
    // match, even with the right secret.
    const QString signature = AliyunUtil::sign(AliyunUtil::createStringToSign(query), QString(kAccessKeySecret) + "&");
    // The nonce is changed after signing.
    QString tampered = query;
    // "SignatureNonce=" is 15 characters long, so the index lands on the first character of the
    // nonce.
    const int at = tampered.indexOf("SignatureNonce=") + 15;
    // Swaps in 'b' for 'a' and 'a' for anything else, so the character is sure to change, while
    // the nonce keeps its length and stays made of hex digits.
    tampered[at] = tampered[at] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');

    LogCapture log;
    // sign() returns its result already percent-encoded, so it goes into the query as it is. The
    // refusal must come from the nonce, because the same signature with the original query is
    // accepted below.
    EXPECT_FALSE(run(AliyunUtil().processGETRequestToken("Signature=" + signature + "&" + tampered)).has_value());
    EXPECT_TRUE(log.text().contains("提交获取Token请求失败")) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains("SignatureDoesNotMatch")) << log.text().toStdString();
    EXPECT_TRUE(AppConfig::aliToken.isEmpty());

    // The untampered request is accepted.
    EXPECT_TRUE(run(AliyunUtil().processGETRequestToken("Signature=" + signature + "&" + query)).has_value());

    // A wrong secret leaves the cache as it was.
    AppConfig::aliToken = "old";
    // Expiry 5 is five seconds after the epoch, long past, so getToken() has to ask the service
    // and cannot answer from the "old" token.
    AppConfig::aliTokenExpireTime() = 5;
    AppConfig::aliAccessKeySecret = "not-the-secret";
    EXPECT_FALSE(run(AliyunUtil::getToken()).has_value());
    // A failed fetch neither clears nor overwrites the cache: token and expiry are both still the
    // values set above.
    EXPECT_EQ(AppConfig::aliToken, "old");
    EXPECT_EQ(AppConfig::aliTokenExpireTime(), 5);

    // A service that fails answers nothing either, and the next call tries again.
    resetKeys();
    // The fault applies to one request. The first call meets the 503, and the second succeeds
    // because the failure itself was not remembered.
    ASSERT_TRUE(server().fail("^/$", 503, 1, "nls-meta"));
    EXPECT_FALSE(run(AliyunUtil::getToken()).has_value());
    EXPECT_TRUE(run(AliyunUtil::getToken()).has_value());
}

// Sends a rendered picture through the whole OCR path and checks the text, the multipart form and
// the signing. Lines are joined with a newline between them and none after the last.
TEST_F(OutsideServices, OcrRecognisesARenderedTwoLineImage) {
    const QString image = renderLines({"Hello World", "学习使我快乐"});
    LogCapture log;
    const auto text = run(ImageTransUtil::ocrTran(image));
    ASSERT_TRUE(text.has_value()) << log.text().toStdString();
    EXPECT_EQ(*text, "Hello World\n学习使我快乐");

    // Asking for what came after lastSeq() - 1 leaves just the newest request, the one ocrTran has
    // just sent.
    const auto sent = server().requests(server().lastSeq() - 1);
    ASSERT_FALSE(sent.empty());
    // The form's fields, in the order sent.
    QStringList fields;
    for (const auto& name : sent.back()["partOrder"]) fields << QString::fromStdString(name.get<std::string>());
    // QStringList compares element by element, so a missing field, an extra one and a changed
    // order all fail here.
    EXPECT_EQ(fields, QStringList({"langType", "img", "detectType", "imageType", "appKey", "salt", "sign", "signType",
                                   "curtime", "docType", "render"}));
    EXPECT_FALSE(log.text().contains(kYoudaoOcrSecret));

    // Two calls in a row: a new salt each, so a new signature each; both accepted.
    const long since = server().lastSeq();
    ASSERT_TRUE(run(ImageTransUtil::ocrTran(image)).has_value());
    ASSERT_TRUE(run(ImageTransUtil::ocrTran(image)).has_value());
    QStringList salts, signs;
    // Collects the salt and sign parts from the two recorded forms. Other parts are passed over.
    for (const auto& e : server().requests(since))
        for (const auto& p : e["parts"]) {
            if (p["name"] == "salt") salts << QString::fromStdString(p["text"].get<std::string>());
            if (p["name"] == "sign") signs << QString::fromStdString(p["text"].get<std::string>());
        }
    // Fatal on a wrong size, because the next line indexes salts[1].
    ASSERT_EQ(salts.size(), 2);
    EXPECT_NE(salts[0], salts[1]);
    EXPECT_NE(signs[0], signs[1]);
}

// One rendered line must come back as one region holding the source text, its translation and a
// redrawn picture. The value_or("") calls make an absent field fail in the same way as an empty
// one.
TEST_F(OutsideServices, OcrTranslationReturnsRegionsAndTheRenderedImage) {
    const auto model = run(ImageTransUtil::startTran(renderLines({"学习使我快乐"})));
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->errorCode, QString("0"));
    ASSERT_TRUE(model->resRegions.has_value());
    ASSERT_EQ(model->resRegions->size(), 1u);
    EXPECT_EQ(model->resRegions->at(0).context, QString("学习使我快乐"));
    EXPECT_FALSE(model->resRegions->at(0).tranContent.value_or("").isEmpty());
    EXPECT_FALSE(model->renderImage.value_or("").isEmpty());
}

TEST_F(OutsideServices, OcrServicesRefuseAWrongSecretAndBothClientsAnswerNothing) {
    // It is the app keys that are replaced, one for each client, so that both requests are refused
    // by the service itself.
    AppConfig::youdaoAppWenzishibieAppKey = "wrong";
    AppConfig::youdaoAppKey = "wrong";
    const QString image = renderLines({"Hello"});
    EXPECT_FALSE(run(ImageTransUtil::ocrTran(image)).has_value());
    EXPECT_FALSE(run(ImageTransUtil::startTran(image)).has_value());

    // An unreachable service is an answer too, not an exception.
    resetKeys();
    // Normally nothing listens on port 1, so the connection fails before there is any HTTP reply.
    // The setting is static and would outlast this test, hence the second startServer() at the
    // end.
    DeploySettings::set(QStringLiteral("youdaoHost"), "https://127.0.0.1:1");
    EXPECT_FALSE(run(ImageTransUtil::ocrTran(image)).has_value());
    EXPECT_FALSE(run(ImageTransUtil::startTran(image)).has_value());
    startServer();
}

TEST_F(OutsideServices, TextGenerationAnswersWithTheRightKeyOnly) {
    const auto model = run(AliQianWenUtil::sendMsg("什么是光合作用", "请用简单的话回答"));
    ASSERT_TRUE(model.has_value());
    ASSERT_TRUE(model->firstContent().has_value());
    EXPECT_TRUE(model->firstContent()->contains("什么是光合作用"));

    // Exactly two messages, the instruction first, then the question, both as the user; no
    // earlier conversation.
    const auto sent = server().requests(server().lastSeq() - 1).back();
    // ordered_json keeps keys in the order they were written and compares them in that order. The
    // check below therefore covers the sequence model, input, parameters as well as the values.
    const auto body = nlohmann::ordered_json::parse(sent["body"].get<std::string>());
    const nlohmann::ordered_json expected = {
        {"model", "qwen-turbo"},
        {"input",
         {{"messages",
           {{{"role", "user"}, {"content", "请用简单的话回答"}}, {{"role", "user"}, {"content", "什么是光合作用"}}}}}},
        {"parameters", {{"result_format", "message"}}}};
    EXPECT_EQ(body, expected) << body.dump();

    // One 500 reply is armed and the next call uses it up, so the refusal further down comes from
    // the wrong key and not from a leftover fault.
    ASSERT_TRUE(server().fail("^/api/v1/", 500, 1, "dashscope"));
    EXPECT_FALSE(run(AliQianWenUtil::sendMsg("q", "i")).has_value());

    // The capture starts before the key is replaced, so whatever the refused call logs is covered
    // by the check for the key's text.
    LogCapture log;
    AppConfig::aliQianWenAppkey = "wrong-key";
    EXPECT_FALSE(run(AliQianWenUtil::sendMsg("q", "i")).has_value());
    EXPECT_FALSE(log.text().contains("wrong-key"));
}

// Unlike the clients that return an optional, sendImageToOpenAI returns a plain string and reports
// failure inside it, as "AIError: " followed by text with the status. Callers have to look at the
// prefix to tell an error from an answer.
TEST_F(OutsideServices, PhotoQuestionShowsTheErrorTextWhenThePlaceholderKeyIsRefused) {
    // Rendered as JPEG because the client declares the photo as image/jpeg in the data address
    // checked below.
    const QString photo = renderLines({"The cat ___ on the mat"}, "JPEG");
    const QString refused = run(OpenAiUtil::sendImageToOpenAI(photo));
    EXPECT_TRUE(refused.startsWith("AIError: ")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("401")) << refused.toStdString();

    DeploySettings::set(QStringLiteral("openAiKey"), kOpenAiKey);
    auto* stats = run(StatisticsTools::getInstance());
    // Read after the refused call and compared by difference, so the check covers the one answered
    // call, whatever was counted earlier today.
    const qint64 before = stats->getTodayAiCallCount();
    const QString answer = run(OpenAiUtil::sendImageToOpenAI(photo));
    EXPECT_FALSE(answer.startsWith("AIError")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("cat")) << answer.toStdString();
    EXPECT_EQ(stats->getTodayAiCallCount(), before + 1);

    // The chat-completions body: one user message with the fixed instruction and the photo
    // as a data address, at most 300 tokens back.
    const std::string dataUrl = "data:image/jpeg;base64," + photo.toStdString();
    const auto sent = server().requests(server().lastSeq() - 1).back();
    ASSERT_EQ(sent["path"], "/v1/chat/completions");
    const auto body = nlohmann::ordered_json::parse(sent["body"].get<std::string>());
    const nlohmann::ordered_json expected = {
        {"model", "gpt-4o-mini"},
        {"messages",
         {{{"role", "user"},
           {"content",
            {{{"type", "text"}, {"text", "Help me fill in the blank"}},
             {{"type", "image_url"}, {"image_url", {{"url", dataUrl}}}}}}}}},
        {"max_tokens", 300}};
    // The body contains the whole photo, so a failure prints just its first 400 characters.
    EXPECT_EQ(body, expected) << body.dump().substr(0, 400);
}

}  // namespace

namespace {

// Makes the next OCR request answer `body` with status 200, through the fault table.
void answerNextOcrWith(const nlohmann::json& body, const char* path) {
    // "times" is 1, so each arming serves a single matching request and has to be repeated for the
    // next one. The path is a regular expression.
    const nlohmann::json fault{{"path", path}, {"host", "youdao"}, {"kind", "status"},
                               {"status", 200}, {"times", 1},     {"body", body}};
    const auto reply = run(PlainHttpClient::post(QUrl(server().urlFor("youdao") + "/__admin/fault"),
                                                 QByteArray::fromStdString(fault.dump()),
                                                 {{"Content-Type", "application/json"}}));
    // ASSERT_TRUE leaves the function with a bare return, so this helper has to stay void.
    ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
}

// Feeds hand-made replies to both clients to separate three outcomes: text, an empty string when
// the service succeeded but found nothing, and no value when the reply is an error or has the
// wrong types.
TEST_F(OutsideServices, OcrReplyShapesGiveLinesEmptyTextOrNothing) {
    const nlohmann::json twoRegions = nlohmann::json::parse(R"({"errorCode":"0","Result":{"regions":[
        {"lines":[{"text":"一"},{"text":"二"}]},{"lines":[{"text":"three"},{}]}]}})");
    struct Case {
        nlohmann::json reply;
        // No value means the reply must be rejected. That differs from an empty string, which is a
        // valid result.
        std::optional<QString> text;
    };
    // The first case joins the lines of both regions with newlines. The last line has no "text"
    // and counts as empty, which gives "一", "二", "three", "" and so a trailing newline. Missing
    // Result, regions or lines give empty text, while a numeric errorCode 0 is rejected because
    // the code must be the string "0".
    const Case cases[] = {
        {twoRegions, QString("一\n二\nthree\n")},
        {nlohmann::json::parse(R"({"errorCode":"0"})"), QString("")},
        {nlohmann::json::parse(R"({"errorCode":"0","Result":{}})"), QString("")},
        {nlohmann::json::parse(R"({"errorCode":"0","Result":{"regions":[{}]}})"), QString("")},
        {nlohmann::json::parse(R"({"errorCode":0,"Result":{"regions":[]}})"), std::nullopt},
        {nlohmann::json::parse(R"({"errorCode":"202"})"), std::nullopt},
        {nlohmann::json::parse(R"({"errorCode":"0","Result":{"regions":"x"}})"), std::nullopt},
    };
    // The picture's content does not matter here, since the armed reply takes the place of real
    // recognition.
    const QString image = renderLines({"x"});
    for (const Case& c : cases) {
        answerNextOcrWith(c.reply, "^/ocrapi$");
        EXPECT_EQ(run(ImageTransUtil::ocrTran(image)), c.text) << c.reply.dump();
    }

    // A bare success code is enough for the translation client: the model exists and its regions
    // are absent, not an empty list.
    answerNextOcrWith(nlohmann::json::parse(R"({"errorCode":"0"})"), "^/ocrtransapi$");
    const auto bare = run(ImageTransUtil::startTran(image));
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->resRegions.has_value());
    // An error code, a success code of the wrong type, and a success code beside a field of the
    // wrong type: lanTo is a number where text is expected, and that alone rejects the whole
    // reply.
    for (const char* bad : {R"({"errorCode":"1001"})", R"({"errorCode":0})", R"({"errorCode":"0","lanTo":5})"}) {
        answerNextOcrWith(nlohmann::json::parse(bad), "^/ocrtransapi$");
        EXPECT_FALSE(run(ImageTransUtil::startTran(image)).has_value()) << bad;
    }
}

}  // namespace

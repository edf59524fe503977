/*
 * Puts each tutor test on a local devserver and gives it helpers to steer that server and read its
 * request log. The suite set-up loads what is shared once, and the set-up before each test resets
 * the server, points hosts, keys and server lists at it, and installs a fresh fake playback. It
 * finishes by storing the server's last sequence number in `since`, which a test passes to
 * `bodiesTo` to see its own requests. Tests drive a page through `ask`, which blocks on the event
 * loop until the answer is no longer pending. The tear-down closes dialogs, clears faults and
 * removes the playback, so that little carries over through the process-wide services.
 */
#include "tutor_fixture.h"

#include <QDir>

#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "providers/translate_ai_provider.h"
#include "store/translate_ai_store.h"
#include "support/app_services.h"
#include "support/test_env.h"
#include "tools/chat_tools.h"
#include "utils/plain_http_client.h"
#include "utils/tts_util.h"
#include "view/translate_ai/ai_chat_bottom.h"
#include "view/translate_ai/ai_chat_page.h"

namespace tutor_test {

using ferrolux_test::DevserverInstance;

// The static is filled on the first call and owns the server until the process exits, so callers
// must not delete the pointer. A failed start is remembered as null and not tried again, which
// means later calls also return null.
DevserverInstance* server() {
    static std::unique_ptr<DevserverInstance> s = [] {
        auto d = std::make_unique<DevserverInstance>(QStringLiteral("tutor"));
        if (!d->start()) return std::unique_ptr<DevserverInstance>();
        d->trustInThisProcess();
        return d;
    }();
    return s.get();
}

namespace {
// Blocks until the reply is in, so a changed failure mode is in force before the test goes on. The
// assertion leaves only this helper: on a failed request the test is marked as failed, but the
// caller continues. `server()` must not be null here.
void aiAdmin(const char* what, const nlohmann::json& body) {
    const auto reply = QCoro::waitFor(PlainHttpClient::post(QUrl(server()->urlFor(QStringLiteral("api")) + QLatin1String(what)),
                                                            QByteArray::fromStdString(body.dump()),
                                                            {{"Content-Type", "application/json"}}));
    ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
}
}  // namespace

// The failure mode is set per source, so this sends one request for each of the six names. A
// source missing from the list would keep answering.
void failAllChannels(const char* endpoint, const char* mode) {
    for (const char* source : {"gpt", "gemini", "deeps", "ali", "kimi", "baidu"})
        aiAdmin("/__ai/fail", {{"endpoint", endpoint}, {"source", source}, {"mode", mode}});
}

void resetChannelFailures() { aiAdmin("/__ai/reset", nlohmann::json::object()); }

// `since` is a sequence number of the server's log, not a time. An entry with a body gives the
// parsed body, and one without gives the log entry itself, so the size of the result still equals
// the number of matching requests. Parsing runs with exceptions off: a body that is not JSON
// becomes a discarded value in the list.
std::vector<nlohmann::json> bodiesTo(const QString& path, long since) {
    std::vector<nlohmann::json> out;
    for (const auto& e : server()->requests(since)) {
        if (e.value("label", "") != "api" || QString::fromStdString(e.value("path", "")) != path) continue;
        out.push_back(e.contains("body") ? nlohmann::json::parse(e["body"].get<std::string>(), nullptr, false) : e);
    }
    return out;
}

// Keeps the order of `page.messages()` and does no sorting of its own.
QStringList texts(const AiChatPage& page) {
    QStringList out;
    for (const ChatMessage& m : page.messages()) out << m.text;
    return out;
}

// googletest calls this once, before the first SetUp of the suite. `ChatTools::getInstance` is
// awaited here so that it has completed before SetUp calls the synchronous
// `ChatTools::instance()`.
void TutorTest::SetUpTestSuite() {
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));
    S::loadName(QStringLiteral("zh_CN"));
    ferrolux_test::StartAppServices();
    QCoro::waitFor(ChatTools::getInstance());
}

// A fatal failure in the first line returns from SetUp, and googletest then skips the test body,
// so tests may use `server()` without a null check.
void TutorTest::SetUp() {
    ASSERT_NE(server(), nullptr) << "devserver did not start";
    server()->reset();
    resetChannelFailures();
    DeploySettings::set(QStringLiteral("fallbackBearerToken"), "b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64");
    DeploySettings::set(QStringLiteral("aliTokenHost"), server()->urlFor(QStringLiteral("nls-meta")).toStdString());
    DeploySettings::set(QStringLiteral("aliTtsGatewayHost"), server()->urlFor(QStringLiteral("nls-gateway")).toStdString());
    DeploySettings::set(QStringLiteral("dashscopeHost"), server()->urlFor(QStringLiteral("dashscope")).toStdString());
    // All three settings name the same address, so whichever of them the application reads, it
    // ends up at the devserver.
    AppConfig::apiServerList() = {server()->baseUrl()};
    AppConfig::avaliableServers() = {server()->baseUrl()};
    AppConfig::currentServer() = server()->baseUrl();
    AppConfig::aliAccessKeyId = QStringLiteral("dev-ali-access-key-id");
    AppConfig::aliAccessKeySecret = QStringLiteral("dev-ali-access-key-secret");
    AppConfig::aliYunYinAppkey = QStringLiteral("dev-speech-appkey");
    AppConfig::aliQianWenAppkey = QStringLiteral("dev-qianwen-key");
    // The token is static state, so it is cleared to keep one from an earlier test out of this
    // one. The audio folder below is emptied for the same reason.
    AppConfig::aliToken.clear();
    AppConfig::isChinaTimezone = false;
    QDir(TTSUtil::audioFolderPath()).removeRecursively();
    // A new object for each test means no recorded playback carries over. The fixture keeps a
    // share in it, so a test can look at the same object the application plays through.
    playback = std::make_shared<FakePlayback>();
    platform::Services::provide<platform::AudioPlayback>(playback);
    // A fixed channel: the answers name it.
    translateAIStore()->channelChosen = true;
    translateAIStore()->setAiChannel(ChatChannel::gemini);
    ChatTools::instance()->setGreet(false);
    // Taken last, after the reset requests above, so that they do not count as requests of the
    // test.
    since = server()->lastSeq();
}

void TutorTest::TearDown() {
    // `dismiss` returns false once there is nothing left to close, which ends the loop.
    while (platform::DialogService::instance().dismiss()) {}
    // googletest runs TearDown even after a fatal failure in SetUp, so the server can be null
    // here.
    if (server()) {
        server()->clearFaults();
        resetChannelFailures();
    }
    platform::Services::remove<platform::AudioPlayback>();
}

// Returns false on a timeout and leaves it to the caller to fail the test.
bool TutorTest::waitIdle(AiChatPage& page, int timeoutMs) {
    return ferrolux_test::WaitUntil([&] { return !page.pendingMessage().has_value(); }, timeoutMs);
}

// `waitIdle` succeeds as soon as nothing is pending, so this relies on the send having set the
// pending message before it returns. On a timeout the assertion leaves only `ask`, and the calling
// test goes on with a recorded failure.
void TutorTest::ask(AiChatPage& page, const QString& text) {
    page._handleSendPressed(text, std::nullopt);
    ASSERT_TRUE(waitIdle(page)) << text.toStdString();
}

}  // namespace tutor_test

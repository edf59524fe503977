// Cloud read-aloud against the devserver's speech gateway: the short and the long road, the
// audio cache, saving, counting, uploading, "audioSaved", failures, and the regeneration of a
// work's voice on the server.
#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrlQuery>
#include <memory>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "fake_playback.h"
#include "models/all_work.h"
#include "platform/async/async.h"
#include "platform/engine/services.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "support/devserver_instance.h"
#include "support/test_env.h"
#include "tools/statistics_tools.h"
#include "utils/plain_http_client.h"
#include "utils/tts_util.h"

namespace {

using ferrolux_test::DevserverInstance;
using ferrolux_test::WaitUntil;
using nlohmann::json;

// One devserver serves the whole test process: the static pointer starts it on first use and later
// calls return the same one. A failed start clears the pointer again, so the caller gets nullptr
// and the next call makes a new attempt instead of handing out a dead server.
DevserverInstance* server() {
    static std::unique_ptr<DevserverInstance> s;
    if (!s) {
        s = std::make_unique<DevserverInstance>(QStringLiteral("speech"));
        if (!s->start()) {
            s.reset();
            return nullptr;
        }
        s->trustInThisProcess();
    }
    return s.get();
}

// Builds exactly n UTF-16 units, putting a space at index 5, 11, 17 and so on, so the text reads
// as five-letter words: n = 7 gives "aaaaa a". A length divisible by six therefore ends in a
// space, and n = 0 gives an empty text.
QString textOfLength(int n, QChar c = u'a') {
    QString t;
    while (t.size() < n) t += (t.size() % 6 == 5) ? QChar(u' ') : c;
    return t;
}

// Shared ground for the cloud tests. The server and the static AppConfig and DeploySettings values
// outlive a single test, so SetUp puts them back to a known state each time. Tests then start
// readings through read() and judge them by the callbacks, the requests the server logged and the
// files FakePlayback recorded.
class CloudVoice : public ::testing::Test {
protected:
    void SetUp() override {
        s = server();
        ASSERT_NE(s, nullptr) << "devserver did not start";
        s->reset();
        // The last part of each address is the label under which the server logs the request;
        // requestsTo("nls-gateway") relies on it. Setting the gateway again for each test also
        // undoes the unreachable address that one failure case puts there.
        DeploySettings::set(QStringLiteral("aliTokenHost"), s->urlFor(QStringLiteral("nls-meta")).toStdString());
        DeploySettings::set(QStringLiteral("aliTtsGatewayHost"), s->urlFor(QStringLiteral("nls-gateway")).toStdString());
        AppConfig::apiServerList() = {s->baseUrl()};
        AppConfig::avaliableServers() = {s->baseUrl()};
        AppConfig::currentServer() = s->baseUrl();
        AppConfig::aliAccessKeyId = QStringLiteral("dev-ali-access-key-id");
        AppConfig::aliAccessKeySecret = QStringLiteral("dev-ali-access-key-secret");
        AppConfig::aliYunYinAppkey = QStringLiteral("dev-speech-appkey");
        // The token is kept in a static, so one fetched by an earlier test would otherwise still
        // be there after the server has been reset.
        AppConfig::aliToken.clear();
        // File names depend on ids, not on the run: a miravel_m290.mp3 left from an earlier run
        // would be played from the cache and the expected gateway request would never come.
        QDir(TTSUtil::audioFolderPath()).removeRecursively();
        playback = std::make_shared<FakePlayback>();
        platform::Services::provide<platform::AudioPlayback>(playback);
        // Taken last, so that whatever the server logged before this point stays out of
        // requestsTo().
        since = s->lastSeq();
    }
    void TearDown() override { platform::Services::remove<platform::AudioPlayback>(); }

    // Requests to the speech gateway (or another host label) since the test began.
    std::vector<json> requestsTo(const char* label) const {
        std::vector<json> out;
        // An entry without a label reads as "" and so matches no host asked for here.
        for (const json& e : s->requests(since))
            if (e.value("label", "") == label) out.push_back(e);
        return out;
    }

    // Counters rather than flags, so a callback that runs twice shows as 2 and fails an EXPECT_EQ
    // against 1.
    struct Outcome {
        int done = 0;
        int errors = 0;
    };
    // Starts a reading and waits until one of its callbacks ran.
    std::shared_ptr<Outcome> read(TTSUtil& tts, const QString& text, TTSUtil::Options options, int timeoutMs = 60000) {
        // The callbacks hold the outcome by shared pointer because they can still run after read()
        // has returned, for example when the wait timed out or a test keeps waiting for a second
        // callback.
        auto outcome = std::make_shared<Outcome>();
        // The order matters: processTTS takes the error callback first and the completion callback
        // third; the second one is not used here.
        platform::fireAndForget(tts.processTTS([outcome] { ++outcome->errors; }, nullptr, [outcome] { ++outcome->done; },
                                               text, options));
        // The result of the wait is dropped on purpose: after a timeout both counters are 0 and
        // the caller's check on done or errors fails. The wait ends at the first callback, so a
        // test that wants to rule out a later one must wait longer itself.
        WaitUntil([&] { return outcome->done + outcome->errors > 0; }, timeoutMs);
        return outcome;
    }

    // Options with nothing but a message id, which leads to the file name miravel_<id>.mp3.
    static TTSUtil::Options message(const QString& id) {
        TTSUtil::Options o;
        o.msgId = id;
        return o;
    }

    DevserverInstance* s = nullptr;
    // The players write into this object's list through a raw pointer. The fixture's own reference
    // keeps it alive past TearDown, and the TTSUtil locals of a test body are gone by then.
    std::shared_ptr<FakePlayback> playback;
    long since = 0;
};

// Accepts a file that begins with an ID3 tag or with an MPEG frame header, whose first eleven bits
// are set: 0xFF 0xFB passes because 0xFB & 0xE0 is 0xE0. A missing, empty or one-byte file gives
// false; the size check keeps head[1] from being read when it isn't there.
bool isMp3File(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(3);
    return head == "ID3" || (head.size() >= 2 && uchar(head[0]) == 0xFF && (uchar(head[1]) & 0xE0) == 0xE0);
}

// ---- the two roads --------------------------------------------------------------------------

TEST_F(CloudVoice, ShortTextIsOneStreamingRequestSavedAndPlayed) {
    TTSUtil tts;
    // Exactly at the limit, the longest text that still takes the short road; the next test adds
    // one unit and lands on the other road.
    const QString text = textOfLength(TTSUtil::kShortTextLimit);
    auto outcome = read(tts, text, message(QStringLiteral("m290")));
    EXPECT_EQ(outcome->done, 1);
    EXPECT_EQ(outcome->errors, 0);

    const auto gateway = requestsTo("nls-gateway");
    // ASSERT and not EXPECT, because the lines below index the first entry.
    ASSERT_EQ(gateway.size(), 1u);
    EXPECT_EQ(gateway[0]["method"], "GET");
    EXPECT_EQ(gateway[0]["path"], "/stream/v1/tts");
    // The text holds spaces, so equality here also shows that they survive the encoding into the
    // query and back.
    EXPECT_EQ(QString::fromStdString(gateway[0]["query"].value("text", "")), text);
    EXPECT_EQ(gateway[0]["query"].value("voice", ""), "lydia");
    // Query values arrive as strings; the polled task below sends the same rate and sample rate as
    // JSON numbers.
    EXPECT_EQ(gateway[0]["query"].value("speech_rate", ""), "-460");
    EXPECT_EQ(gateway[0]["query"].value("sample_rate", ""), "16000");
    EXPECT_EQ(gateway[0]["query"].value("appkey", ""), "dev-speech-appkey");

    const QString file = TTSUtil::audioFolderPath() + QStringLiteral("/miravel_m290.mp3");
    EXPECT_TRUE(isMp3File(file));
    // FakePlayer adds a path only after its own MP3 check, so this list says that the file was
    // playable at the moment it was played, and that it was played once.
    EXPECT_EQ(playback->played, QStringList{file});
}

TEST_F(CloudVoice, TextOneUnitLongerBecomesAPolledTask) {
    TTSUtil tts;
    auto outcome = read(tts, textOfLength(TTSUtil::kShortTextLimit + 1), message(QStringLiteral("m291")), 30000);
    EXPECT_EQ(outcome->done, 1);
    EXPECT_EQ(outcome->errors, 0);
    const auto gateway = requestsTo("nls-gateway");
    ASSERT_GE(gateway.size(), 3u);  // start, at least one poll seeing it run, the poll that sees it done...
    EXPECT_EQ(gateway[0]["method"], "POST");
    EXPECT_EQ(gateway[0]["path"], "/rest/v1/tts/async");
    // The task: keys in their order, the text as prepared, the instance's voice and rates.
    const auto start = nlohmann::ordered_json::parse(gateway[0].value("body", "{}"));
    // The server issues the token, so its value can't be written down here. It is taken from the
    // request, checked for not being empty, and then expected again in the body and in each poll.
    const std::string token = start["header"].value("token", "");
    EXPECT_FALSE(token.empty());
    // An ordered_json object compares as a sequence of pairs, so a changed key order fails the
    // test. Plain json would sort the keys and hide it. A braced list whose elements are all pairs
    // starting with a string becomes an object, which is why {{"device_id", "device_id"}} is an
    // object with one key.
    const nlohmann::ordered_json expectedStart = {
        {"context", {{"device_id", "device_id"}}},
        {"header", {{"appkey", "dev-speech-appkey"}, {"token", token}}},
        {"payload",
         {{"enable_notify", false},
          {"notify_url", TTSUtil::notifyUrl().toStdString()},
          {"tts_request",
           {{"text", textOfLength(TTSUtil::kShortTextLimit + 1).toStdString()},
            {"voice", "lydia"},
            {"format", "mp3"},
            {"sample_rate", 16000},
            {"enable_subtitle", false},
            {"speech_rate", -460}}}}}};
    EXPECT_EQ(start, expectedStart) << start.dump().substr(0, 600);
    // Every poll asks with the same query: appkey, task_id, token, request_id, in this order.
    int polls = 0;
    for (const auto& e : gateway) {
        // Leaves out the POST that started the task and the download of the audio, which go to the
        // same gateway.
        if (e["method"] != "GET" || e["path"] != "/rest/v1/tts/async") continue;
        ++polls;
        // The query is parsed from the raw target because QUrlQuery keeps the items in the order
        // they were sent, which the checks by index below depend on.
        const QUrlQuery query(QUrl(QString::fromStdString(e["target"].get<std::string>())));
        const auto items = query.queryItems(QUrl::FullyDecoded);
        ASSERT_EQ(items.size(), 4) << e["target"];
        EXPECT_EQ(items[0], qMakePair(QStringLiteral("appkey"), QStringLiteral("dev-speech-appkey")));
        EXPECT_EQ(items[1].first, QStringLiteral("task_id"));
        EXPECT_FALSE(items[1].second.isEmpty());
        EXPECT_EQ(items[2], qMakePair(QStringLiteral("token"), QString::fromStdString(token)));
        EXPECT_EQ(items[3].first, QStringLiteral("request_id"));
        EXPECT_FALSE(items[3].second.isEmpty());
    }
    // One poll that sees the task running and one that sees it done. With the POST and the
    // download that makes at least four requests, a tighter bound than the size check above.
    EXPECT_GE(polls, 2);
    // rfind with position 0 can only match at the start, so a result of 0 means the path begins
    // with this prefix.
    EXPECT_EQ(gateway.back()["path"].get<std::string>().rfind("/tts/audio/", 0), 0u);  // ...then the audio
    const QString file = TTSUtil::audioFolderPath() + QStringLiteral("/miravel_m291.mp3");
    EXPECT_TRUE(isMp3File(file));
    EXPECT_EQ(playback->played, QStringList{file});
}

TEST_F(CloudVoice, ACachedFilePlaysWithoutAnyRequest) {
    TTSUtil tts;
    // This first reading fills the cache; if it failed, the check for no requests further down
    // would say nothing about caching.
    ASSERT_EQ(read(tts, QStringLiteral("你好，同学们"), message(QStringLiteral("again")))->done, 1);
    since = s->lastSeq();
    auto second = read(tts, QStringLiteral("你好，同学们"), message(QStringLiteral("again")));
    EXPECT_EQ(second->done, 1);
    // Looks at the requests to every host, not just the gateway, so fetching a token for a cached
    // file would fail the test too.
    EXPECT_TRUE(s->requests(since).empty());
    EXPECT_EQ(playback->played.size(), 2);
    EXPECT_EQ(playback->played[0], playback->played[1]);
}

// The bytes "not audio" fail FakePlayer's header check, so playing the cached file reports an
// error. That error has to lead to a new synthesis and not to the caller's error callback.
TEST_F(CloudVoice, ACachedFileThatCannotPlayIsSynthesisedAgain) {
    TTSUtil tts;
    // SetUp has removed the folder, and QFile doesn't create missing folders when it opens a file
    // for writing.
    QDir().mkpath(TTSUtil::audioFolderPath());
    QFile broken(TTSUtil::audioFolderPath() + QStringLiteral("/miravel_broken.mp3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not audio");
    broken.close();
    auto outcome = read(tts, QStringLiteral("hello"), message(QStringLiteral("broken")));
    EXPECT_EQ(requestsTo("nls-gateway").size(), 1u);
    // The new synthesis replaces the broken file and plays.
    EXPECT_EQ(outcome->done, 1);
    EXPECT_EQ(outcome->errors, 0);
    EXPECT_TRUE(isMp3File(broken.fileName()));
    // The refused attempt leaves no entry, so the list holds the path once although it was handed
    // to the player twice.
    EXPECT_EQ(playback->played, QStringList{broken.fileName()});
}

// ---- the "+" of formulas ----------------------------------------------------------------------

struct PlusCase {
    // The text as given, the text the gateway must receive, and the voice it must be asked for.
    const char* text;
    const char* sent;
    const char* voice;
};
// Shown in test names.
void PrintTo(const PlusCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class CloudVoicePlus : public CloudVoice, public ::testing::WithParamInterface<PlusCase> {};

TEST_P(CloudVoicePlus, IsSpokenInTheTextsLanguageOnlyInFormulas) {
    TTSUtil tts;
    // The outcome isn't looked at: this test is about the request that was sent, which the ASSERT
    // below makes sure exists.
    read(tts, QString::fromUtf8(GetParam().text), message(QStringLiteral("plus")));
    const auto gateway = requestsTo("nls-gateway");
    ASSERT_FALSE(gateway.empty());
    EXPECT_EQ(gateway[0]["query"].value("text", ""), GetParam().sent);
    EXPECT_EQ(gateway[0]["query"].value("voice", ""), GetParam().voice);
}

// A "+" between digits is replaced by a word in the language of the text: " plus " with spaces in
// the first row, "加" without them in the third, where the voice changes as well. Between letters,
// as in "a+b", it stays a plus sign.
INSTANTIATE_TEST_SUITE_P(Table, CloudVoicePlus,
                         ::testing::Values(PlusCase{"1+2=3", "1 plus 2=3", "lydia"},
                                           PlusCase{"a+b", "a+b", "lydia"},  // "+" arrives as "+", not a space
                                           PlusCase{"一加一 1+1=2", "一加一 1加1=2", "zhibei_emo"}));

TEST_F(CloudVoice, AReaderCallWithWorkZeroUsesTheChildVoice) {
    TTSUtil tts;
    TTSUtil::Options o;
    o.workId = 0;
    EXPECT_EQ(read(tts, QStringLiteral("good"), o)->done, 1);
    // at(0) throws on an empty list, which gtest reports as a failure, where [0] would be
    // undefined behaviour.
    EXPECT_EQ(requestsTo("nls-gateway").at(0)["query"].value("voice", ""), "aitong");
}

TEST_F(CloudVoice, TextsWithoutAnIdNeverReplayAnotherTextsAudio) {
    TTSUtil tts;
    TTSUtil::Options noId;
    // No message id is set, so the id can't tell the texts apart. A file name built from the empty
    // id alone would be miravel_.mp3 for each of them, which the last check rules out.
    noId.workId = 0;
    const char* texts[] = {"good", "bad", "good"};
    for (const char* text : texts) ASSERT_EQ(read(tts, QString::fromLatin1(text), noId)->done, 1) << text;
    // "bad" is synthesised, not answered with the file "good" left; the second "good" is its own cached file.
    const auto gateway = requestsTo("nls-gateway");
    ASSERT_EQ(gateway.size(), 2u);
    EXPECT_EQ(gateway[0]["query"].value("text", ""), "good");
    EXPECT_EQ(gateway[1]["query"].value("text", ""), "bad");
    // Three readings but two syntheses: entries 0 and 2 are the same file, entry 1 is another.
    EXPECT_EQ(playback->played.size(), 3);
    EXPECT_EQ(playback->played.value(2), playback->played.value(0));
    EXPECT_NE(playback->played.value(1), playback->played.value(0));
    EXPECT_FALSE(QFile::exists(TTSUtil::audioFolderPath() + QStringLiteral("/miravel_.mp3")));
}

// ---- a work's long text ---------------------------------------------------------------------

TEST_F(CloudVoice, AWorksLongTaskSavesAnnouncesAndUploads) {
    QObject owner;
    QStringList announced;
    AppConfig::eventBus()->on(&owner, QStringLiteral("audioSaved"), [&](const QVariant& e) {
        announced << e.toMap().value(QStringLiteral("fileName")).toString();
    });
    // The counter may already have been raised by earlier tests, so the test checks for an
    // increase by one and not for a fixed number. No instance yet counts as 0.
    const int countedBefore = StatisticsTools::instance() ? StatisticsTools::instance()->getTodayAudioGenCount() : 0;

    TTSUtil tts;
    TTSUtil::Options o;
    o.workId = 101;
    o.workUserId = 1;
    // 400 units take the polled road, and the Latin letters make the language part of the file
    // name "en".
    auto outcome = read(tts, textOfLength(400, u'b'), o, 30000);
    EXPECT_EQ(outcome->done, 1);
    EXPECT_EQ(outcome->errors, 0);

    const QString name = QStringLiteral("myaudio_101_1_en.mp3");
    EXPECT_TRUE(isMp3File(TTSUtil::audioFolderPath() + u'/' + name));
    // The event is waited for separately, because the reading's completion callback doesn't mean
    // that the bus has delivered it.
    ASSERT_TRUE(WaitUntil([&] { return !announced.isEmpty(); }));
    EXPECT_EQ(announced, QStringList{name});

    // The upload to the work, with the file under its own name.
    ASSERT_TRUE(WaitUntil([&] { return !requestsTo("api").empty(); }, 15000));
    const json upload = requestsTo("api").at(0);
    EXPECT_EQ(upload["method"], "PUT");
    EXPECT_EQ(upload["path"], "/api/PublishWork/101");
    bool fileSent = false;
    // The whole && expression is evaluated before |=, so the name and the file name must match in
    // the same part of the form, not in two different ones.
    for (const auto& p : upload["parts"]) fileSent |= p["name"] == "File" && p["filename"] == name.toStdString();
    EXPECT_TRUE(fileSent);

    // The statistics object can appear later than the audio; it has to exist before the next line
    // calls through the pointer.
    ASSERT_TRUE(WaitUntil([&] { return StatisticsTools::instance() != nullptr; }));
    EXPECT_TRUE(WaitUntil([&] { return StatisticsTools::instance()->getTodayAudioGenCount() == countedBefore + 1; }));
}

TEST_F(CloudVoice, AWorksServerCopyPlaysWithoutSynthesis) {
    // The second case names the audio without an extension and expects the request to carry
    // ".mp3".
    struct Case {
        const char* workAudio;  // as the work names it
        const char* requested;  // the file asked of the server
    };
    // Both cases end in the same local file, myaudio_102_1_zh.mp3. Without emptying the folder,
    // the second one would find the first one's download and ask the server for nothing; the
    // request mark and the played list are moved on for the same reason.
    for (const Case& c : {Case{"work102_zh.mp3", "work102_zh.mp3"}, Case{"work103_zh", "work103_zh.mp3"}}) {
        QDir(TTSUtil::audioFolderPath()).removeRecursively();  // the download must make do without the folder
        since = s->lastSeq();
        playback->played.clear();
        TTSUtil tts;
        TTSUtil::Options o;
        o.workId = 102;
        o.workUserId = 1;
        o.workAudio = QString::fromUtf8(c.workAudio);
        auto outcome = read(tts, QStringLiteral("春眠不觉晓"), o);
        EXPECT_EQ(outcome->done, 1) << c.workAudio;
        EXPECT_TRUE(requestsTo("nls-gateway").empty()) << c.workAudio;
        bool fetched = false;
        for (const json& e : s->requests(since))
            fetched |= QString::fromStdString(e.value("decodedPath", "")).endsWith(QString::fromUtf8(c.requested));
        EXPECT_TRUE(fetched) << c.workAudio;
        const QString local = TTSUtil::audioFolderPath() + QStringLiteral("/myaudio_102_1_zh.mp3");
        // The local name is built from work, user and language, whatever the server calls its
        // copy.
        EXPECT_TRUE(isMp3File(local)) << c.workAudio;
        EXPECT_EQ(playback->played, QStringList{local}) << c.workAudio;
    }
}

// The failed download must not surface: the reading completes normally, with one short synthesis
// whose result is stored under the work's local name, here with user 3 in it.
TEST_F(CloudVoice, AMissingServerCopyFallsBackToSynthesis) {
    TTSUtil tts;
    TTSUtil::Options o;
    o.workId = 104;
    o.workUserId = 3;
    o.workAudio = QStringLiteral("no_such_audio.mp3");
    auto outcome = read(tts, QStringLiteral("夜来风雨声"), o);
    EXPECT_EQ(outcome->done, 1);
    EXPECT_EQ(requestsTo("nls-gateway").size(), 1u);
    EXPECT_TRUE(isMp3File(TTSUtil::audioFolderPath() + QStringLiteral("/myaudio_104_3_zh.mp3")));
}

// ---- failures -------------------------------------------------------------------------------

struct ShortFailure {
    const char* what;
    int status;  // fault status on the gateway; 0: the gateway cannot be reached
};
// Shown in test names.
void PrintTo(const ShortFailure& c, std::ostream* os) { *os << "\"" << c.what << "\""; }

class CloudVoiceShortFailure : public CloudVoice, public ::testing::WithParamInterface<ShortFailure> {};

// Three ways for the short road to fail, with one result: the error callback once, no completion,
// no file and nothing played.
TEST_P(CloudVoiceShortFailure, ReachesOnErrorAndSavesNothing) {
    const auto& c = GetParam();
    // Nothing is expected to listen on port 1 of the local machine, so the connection itself
    // fails. The changed host needs no restoring here, because SetUp sets it again before the next
    // test.
    if (c.status == 0)
        DeploySettings::set(QStringLiteral("aliTtsGatewayHost"), "https://127.0.0.1:1");
    else
        ASSERT_TRUE(s->fail(QStringLiteral("^/stream/v1/tts"), c.status, -1, QStringLiteral("nls-gateway")));
    TTSUtil tts;
    auto outcome = read(tts, QStringLiteral("hello there"), message(QStringLiteral("fail")));
    EXPECT_EQ(outcome->errors, 1) << c.what;
    EXPECT_EQ(outcome->done, 0) << c.what;
    // A reply stored under this name would count as the message's cached audio at the next
    // reading.
    EXPECT_FALSE(QFile::exists(TTSUtil::audioFolderPath() + QStringLiteral("/miravel_fail.mp3"))) << c.what;
    EXPECT_TRUE(playback->played.isEmpty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, CloudVoiceShortFailure,
                         ::testing::Values(ShortFailure{"refused", 403}, ShortFailure{"unreachable", 0},
                                           // a JSON envelope with status 200: not an mp3
                                           ShortFailure{"not audio", 200}));

TEST_F(CloudVoice, ARefusedLongTaskReachesOnErrorOnce) {
    ASSERT_TRUE(s->fail(QStringLiteral("^/rest/v1/tts/async"), 403, -1, QStringLiteral("nls-gateway")));
    TTSUtil tts;
    // 300 units go the polled road, so the fault on the async path hits the POST that starts the
    // task.
    auto outcome = read(tts, textOfLength(300), message(QStringLiteral("longfail")));
    // read() returns at the first callback. The extra time lets a stray poll or a second error
    // show up before the counts are checked.
    QTest::qWait(2500);  // no poll follows
    EXPECT_EQ(outcome->errors, 1);
    EXPECT_EQ(outcome->done, 0);
    // Just the refused POST.
    EXPECT_EQ(requestsTo("nls-gateway").size(), 1u);
}

// The start and the polls share one path, so the moment at which the fault is set decides which of
// them it hits. processTTS is called directly instead of through read(), because the fault has to
// be set while the task is still running.
TEST_F(CloudVoice, APollThatFailsStopsThePollAndReachesOnErrorOnce) {
    TTSUtil tts;
    auto outcome = std::make_shared<Outcome>();
    platform::fireAndForget(tts.processTTS([outcome] { ++outcome->errors; }, nullptr, [outcome] { ++outcome->done; },
                                           textOfLength(300), message(QStringLiteral("pollfail"))));
    // Once the task has started, every poll answers with a failed task.
    ASSERT_TRUE(WaitUntil([&] { return !requestsTo("nls-gateway").empty(); }, 15000));
    ASSERT_TRUE(s->fail(QStringLiteral("^/rest/v1/tts/async"), 400, -1, QStringLiteral("nls-gateway")));
    ASSERT_TRUE(WaitUntil([&] { return outcome->errors > 0; }, 15000));
    // The number of requests at the time of the error; if it hasn't grown after the wait below, no
    // poll is still being sent.
    const size_t seen = requestsTo("nls-gateway").size();
    QTest::qWait(4500);
    EXPECT_EQ(outcome->errors, 1);
    EXPECT_EQ(outcome->done, 0);
    EXPECT_EQ(requestsTo("nls-gateway").size(), seen);  // the poll has stopped
    EXPECT_FALSE(QFile::exists(TTSUtil::audioFolderPath() + QStringLiteral("/miravel_pollfail.mp3")));
}

// Both tasks run on the same TTSUtil. The replaced one ends silently: neither of its callbacks
// runs and no file is saved for it.
TEST_F(CloudVoice, ASecondLongTaskReplacesTheFirst) {
    TTSUtil tts;
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    platform::fireAndForget(tts.processTTS([first] { ++first->errors; }, nullptr, [first] { ++first->done; },
                                           textOfLength(300), message(QStringLiteral("first"))));
    // Makes sure the first task has reached the gateway, so that the second call meets one that is
    // under way.
    ASSERT_TRUE(WaitUntil([&] { return !requestsTo("nls-gateway").empty(); }, 15000));
    platform::fireAndForget(tts.processTTS([second] { ++second->errors; }, nullptr, [second] { ++second->done; },
                                           textOfLength(320), message(QStringLiteral("second"))));
    ASSERT_TRUE(WaitUntil([&] { return second->done + second->errors > 0; }, 30000));
    // Gives the first task time to report or save something after all; the checks for its silence
    // would prove little right after the second has finished.
    QTest::qWait(2500);
    EXPECT_EQ(second->done, 1);
    EXPECT_EQ(first->done + first->errors, 0);
    EXPECT_FALSE(QFile::exists(TTSUtil::audioFolderPath() + QStringLiteral("/miravel_first.mp3")));
}

// ---- files ------------------------------------------------------------------------------------

TEST_F(CloudVoice, MessageAudioFileIsFoundOnlyAfterAReading) {
    TTSUtil tts;
    // Starts with a marker, because an empty optional is itself the expected answer: the wait
    // below ends as soon as the value is anything but "unset".
    std::optional<QString> before = QStringLiteral("unset");
    // The lambda is a coroutine and takes its pointers as parameters, not as captures. Parameters
    // are copied into the coroutine frame, while captures live in the lambda object, which is gone
    // at the end of this statement, before the coroutine may have finished.
    platform::fireAndForget([](TTSUtil* t, std::optional<QString>* out) -> QCoro::Task<> {
        *out = co_await t->getMsgAudioFile(QStringLiteral("never"));
    }(&tts, &before));
    ASSERT_TRUE(WaitUntil([&] { return !before || *before != QStringLiteral("unset"); }));
    EXPECT_FALSE(before.has_value());

    ASSERT_EQ(read(tts, QStringLiteral("saved words"), message(QStringLiteral("kept")))->done, 1);
    // Here empty means "no answer yet", the reverse of the first half; if the file isn't found,
    // the wait times out and the ASSERT fails.
    std::optional<QString> after;
    platform::fireAndForget([](TTSUtil* t, std::optional<QString>* out) -> QCoro::Task<> {
        *out = co_await t->getMsgAudioFile(QStringLiteral("kept"));
    }(&tts, &after));
    ASSERT_TRUE(WaitUntil([&] { return after.has_value(); }));
    EXPECT_EQ(*after, TTSUtil::audioFolderPath() + QStringLiteral("/miravel_kept.mp3"));
}

// Needs no fixture, as only static functions that build names and paths are called. The ids try
// both kinds of separator as well as dots without any.
TEST(CloudVoiceNames, IdsNeverLeaveTheAudioFolder) {
    for (const char* id : {"../../.config/evil", "..\\..\\x", "a/../../b", "...."}) {
        const QString name = TTSUtil::messageFileName(QString::fromUtf8(id));
        EXPECT_FALSE(name.contains(u'/')) << id;
        EXPECT_FALSE(name.contains(u'\\')) << id;
        EXPECT_TRUE(name.startsWith(QStringLiteral("miravel_"))) << id;
        // Checks the resulting place as well as the characters: the folder that would hold the
        // file, with any ".." resolved, must be the audio folder itself.
        const QFileInfo where(TTSUtil::audioFolderPath() + u'/' + name);
        EXPECT_EQ(QDir::cleanPath(where.absolutePath()), QDir::cleanPath(TTSUtil::audioFolderPath())) << id;
    }
    // Ordinary ids pass through unchanged; a work's name is made of work id, user id and language,
    // in that order.
    EXPECT_EQ(TTSUtil::messageFileName(QStringLiteral("42")), QStringLiteral("miravel_42.mp3"));
    EXPECT_EQ(TTSUtil::workFileName(57, 12, QStringLiteral("en")), QStringLiteral("myaudio_57_12_en.mp3"));
}

// ---- regeneration on the server ---------------------------------------------------------------

// Makes the server's voice regeneration answer `reply` (in place of its own answer).
void answerRegeneration(DevserverInstance* s, const json& reply) {
    // The pattern is anchored at both ends, so other paths below /api/Alicloud keep their own
    // answers. The HTTP status stays 200: success or failure is told by the "code" and "data"
    // inside the reply.
    const json fault = {{"path", "^/api/Alicloud/Speech$"}, {"kind", "status"}, {"status", 200}, {"host", "api"},
                        {"body", reply}};
    const PlainHttpReply r = QCoro::waitFor(PlainHttpClient::post(QUrl(s->baseUrl() + QStringLiteral("/__admin/fault")),
                                                                  QByteArray::fromStdString(fault.dump()),
                                                                  {{"Content-Type", "application/json"}}));
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
    // failure already recorded.
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
}

struct Regenerated {
    QStringList announced;
    // Stays a null value when no such request was made, so the tests assert is_object() before
    // they index it.
    json request;  // the body the server got
};

// Adds a visible window to the cloud fixture, because removing a work's audio reports its progress
// and failure through DialogService.
class CloudVoiceRegeneration : public CloudVoice {
protected:
    void SetUp() override {
        CloudVoice::SetUp();
        host = std::make_unique<QWidget>();  // where the loading overlay and the toast are drawn
        host->resize(400, 600);
        host->show();
        platform::DialogService::instance().install(host.get());
    }
    void TearDown() override {
        // The service lets go of the window before it is destroyed; the other way round it would
        // be left with a dangling pointer.
        platform::DialogService::instance().install(nullptr);
        host.reset();
        CloudVoice::TearDown();
    }
    std::unique_ptr<QWidget> host;

    // Runs removeLocalMp3 to its end and collects what can be seen from outside: the announced
    // file names and the body of the regeneration request. If several such requests were made, the
    // last one is kept.
    Regenerated removeAudioOf(const AllWork& work) {
        Regenerated out;
        QObject owner;
        AppConfig::eventBus()->on(&owner, QStringLiteral("audioSaved"), [&](const QVariant& e) {
            out.announced << e.toMap().value(QStringLiteral("fileName")).toString();
        });
        TTSUtil tts;
        bool finished = false;
        // The work is passed by value so that the coroutine has its own copy in its frame; results
        // go out through pointers to locals, which the wait below keeps in scope.
        platform::fireAndForget([](TTSUtil* t, AllWork w, bool* done) -> QCoro::Task<> {
            co_await t->removeLocalMp3(w);
            *done = true;
        }(&tts, work, &finished));
        EXPECT_TRUE(WaitUntil([&] { return finished; }, 20000));
        QTest::qWait(50);  // the event bus delivers later
        for (const auto& e : requestsTo("api"))
            if (e["path"] == "/api/Alicloud/Speech") out.request = json::parse(e.value("body", "{}"));
        return out;
    }

    static AllWork work102(const QString& audioZh, const QString& text) {
        AllWork w;
        w.id = 102;
        w.userId = 1;
        // With an empty name the field is left as constructed, for a work that has no Chinese
        // audio yet.
        if (!audioZh.isEmpty()) w.audioZh = audioZh;
        w.wenAn = text;
        return w;
    }
};

TEST_F(CloudVoiceRegeneration, DeletesBothLocalFilesAndAnnouncesTheServersFile) {
    QDir().mkpath(TTSUtil::audioFolderPath());
    // Files for both languages are laid out although the text is Chinese, since both must be
    // deleted.
    for (const char* lang : {"zh", "en"}) {
        QFile f(TTSUtil::audioFolderPath() + u'/' + TTSUtil::workFileName(102, 1, QString::fromUtf8(lang)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    answerRegeneration(s, {{"code", 0}, {"msg", "ok"}, {"data", {{"audioZh", "voice_zhimi_emo_workid102_zh.mp3"}, {"audioEn", ""}}}});
    // Waits until the statistics exist, so that the count taken next is a real starting value.
    StatisticsTools* stats = QCoro::waitFor(StatisticsTools::getInstance());
    ASSERT_NE(stats, nullptr);
    const qint64 countedBefore = stats->getTodayAudioGenCount();

    const Regenerated r = removeAudioOf(work102(QStringLiteral("voice_zhimi_emo_workid102_zh.mp3"), QStringLiteral("春眠不觉晓，处处闻啼鸟。")));
    for (const char* lang : {"zh", "en"})
        EXPECT_FALSE(QFile::exists(TTSUtil::audioFolderPath() + u'/' + TTSUtil::workFileName(102, 1, QString::fromUtf8(lang))));
    ASSERT_TRUE(r.request.is_object());
    EXPECT_EQ(r.request["CCode"], "CN");
    EXPECT_EQ(r.request["Voice"], "zhimi_emo");  // the whole voice name, "_" included
    EXPECT_EQ(r.request["WorkId"], 102);
    EXPECT_EQ(r.request["UserId"], 1);
    EXPECT_EQ(r.request["Lang"], "zh");
    EXPECT_EQ(r.request["WenAn"], "春眠不觉晓，\n处处闻啼鸟。");  // one sentence a line
    // The reply's empty audioEn isn't announced; there is one event, carrying the server's file
    // name and not the local one.
    EXPECT_EQ(r.announced, QStringList{QStringLiteral("voice_zhimi_emo_workid102_zh.mp3")});
    // One generation: counted where the request is made, not a second time here.
    QTest::qWait(100);
    EXPECT_EQ(stats->getTodayAudioGenCount(), countedBefore + 1);
}

TEST_F(CloudVoiceRegeneration, TheServersNewVoiceIsThenReadFromTheServer) {
    // No prepared reply here: the devserver answers by itself, so the announced name is one it can
    // serve afterwards.
    const Regenerated r = removeAudioOf(work102(QString(), QStringLiteral("床前明月光")));
    ASSERT_EQ(r.announced.size(), 1);
    ASSERT_FALSE(r.announced[0].isEmpty());

    // The reader records the new name; the next reading plays the server's file.
    since = s->lastSeq();
    TTSUtil tts;
    TTSUtil::Options o;
    o.workId = 102;
    o.workUserId = 1;
    o.workAudio = r.announced[0];
    EXPECT_EQ(read(tts, QStringLiteral("床前明月光"), o)->done, 1);
    EXPECT_TRUE(requestsTo("nls-gateway").empty());
    EXPECT_TRUE(isMp3File(TTSUtil::audioFolderPath() + QStringLiteral("/myaudio_102_1_zh.mp3")));
}

// Cut to 32 bits, 5000000123 would arrive as 705032827 (less 2^32) and 2147483648 as -2147483648,
// so the comparisons fail if the ids are narrowed anywhere on the way.
TEST_F(CloudVoiceRegeneration, IdsBeyondThirtyTwoBitsReachTheServerWhole) {
    answerRegeneration(s, {{"code", 0}, {"msg", "ok"}, {"data", {{"audioZh", "x.mp3"}, {"audioEn", ""}}}});
    AllWork work = work102(QStringLiteral("voice_zhimi_emo_1_zh.mp3"), QStringLiteral("床前明月光"));
    work.id = 5000000123LL;      // above 2^32
    work.userId = 2147483648LL;  // 2^31: negative as a 32-bit number
    const Regenerated r = removeAudioOf(work);
    ASSERT_TRUE(r.request.is_object());
    EXPECT_EQ(r.request["WorkId"], 5000000123LL);
    EXPECT_EQ(r.request["UserId"], 2147483648LL);
}

struct DefaultVoiceCase {
    const char* audioZh;
    const char* text;
    const char* voice;
};
// Shown in test names.
void PrintTo(const DefaultVoiceCase& c, std::ostream* os) { *os << "\"" << c.voice << "\""; }

class CloudVoiceRegenerationVoice : public CloudVoiceRegeneration,
                                    public ::testing::WithParamInterface<DefaultVoiceCase> {};

// The reply is fixed and plays no part in the check; what counts is the voice in the request that
// was sent.
TEST_P(CloudVoiceRegenerationVoice, ComesFromTheAudioNameOrTheLanguage) {
    answerRegeneration(s, {{"code", 0}, {"msg", "ok"}, {"data", {{"audioZh", "x.mp3"}, {"audioEn", "y.mp3"}}}});
    const Regenerated r = removeAudioOf(work102(QString::fromUtf8(GetParam().audioZh), QString::fromUtf8(GetParam().text)));
    ASSERT_TRUE(r.request.is_object());
    EXPECT_EQ(r.request["Voice"], GetParam().voice);
}

// The voice is the part of the audio name between "voice_" and "_workid", underscores included, as
// "zhibei_emo" shows. Without both marks the language of the text decides: "aiyu" for Chinese,
// "echo" for English. The last row begins with "voice_" but lacks "_workid", so it falls back to
// "echo".
INSTANTIATE_TEST_SUITE_P(Table, CloudVoiceRegenerationVoice,
                         ::testing::Values(DefaultVoiceCase{"", "你好", "aiyu"}, DefaultVoiceCase{"", "hello", "echo"},
                                           DefaultVoiceCase{"work102_zh.mp3", "hello", "echo"},
                                           DefaultVoiceCase{"voice_aitong_workid1.mp3", "hello", "aitong"},
                                           DefaultVoiceCase{"voice_zhibei_emo_workid102_zh.mp3", "你好", "zhibei_emo"},
                                           DefaultVoiceCase{"voice_aitong_1.mp3", "hello", "echo"}));

TEST_F(CloudVoiceRegeneration, AFailedRegenerationShowsTheToastAndAnnouncesNothing) {
    // The transport succeeds with status 200; only the code 1 and the null data mark the failure.
    answerRegeneration(s, {{"code", 1}, {"msg", "语音生成失败"}, {"data", nullptr}});
    const Regenerated r = removeAudioOf(work102(QString(), QStringLiteral("你好")));
    EXPECT_TRUE(r.announced.isEmpty());
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("语音生成失败，请稍后再试"));
    // The loading overlay has to be closed on the failing path too, or it would stay over the
    // window.
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

}  // namespace

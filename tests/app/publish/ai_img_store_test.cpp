// The text-to-image task against the devserver's stand-in: one outcome per task, failures end
// at once, and only an https picture that is really an image is handed over.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryFile>
#include <QTest>
#include <memory>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "store/ai_publish/ai_img.h"
#include "support/one_server.h"
#include "support/test_env.h"

namespace {

using ferrolux_test::WaitUntil;

// Drives AiImgStore through whole tasks over HTTP: a prompt is submitted, the status is polled,
// and a success or failure callback ends the task. Tests count the callbacks in an Outcome and the
// status requests in the server's log, so they check the traffic as well as the result. One server
// serves the whole suite, and SetUp points the settings at it before each test. The address check
// at the end is a static call and needs no server.
class AiImgStoreTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ferrolux_test::StartAppWithServer(_server, QStringLiteral("aiimg")); }

protected:
    void SetUp() override {
        ferrolux_test::UseOnlyServer(*_server);
        DeploySettings::set(QStringLiteral("dashscopeHost"), _server->urlFor(QStringLiteral("dashscope")).toStdString());
        AppConfig::aliWanxiangAppkey = QStringLiteral("dev-wanxiang-key");
    }

    // Counts only paths under /api/v1/tasks/, so submissions are left out. Each comparison adds 0
    // or 1, and an entry without a path counts as 0.
    int statusRequests() {
        int n = 0;
        for (const auto& r : _server->requests())
            n += QString::fromStdString(r.value("path", "")).startsWith(QStringLiteral("/api/v1/tasks/"));
        return n;
    }

    static inline std::unique_ptr<ferrolux_test::DevserverInstance> _server;
};

// Counters rather than flags, so that a second callback for the same task shows up.
struct Outcome {
    int successes = 0, failures = 0;
    AiImgStore::Picture picture;
};

TEST_F(AiImgStoreTest, EachTaskEndsOnceWithTheRightOutcome) {
    struct Case {
        const char* prompt;
        bool succeeds;
        // An upper bound, not an exact number. The [running] prompt gets 8, the same number that
        // is passed to setTiming below.
        int maxStatusRequests;  // a failure the service reports ends the polling at once
    } cases[] = {
        {"秋天的大路上，一只小狗在散步", true, 3},
        {"一只猫 [fail]", false, 3},
        {"一只猫 [nopicture]", false, 3},
        {"一只猫 [http]", false, 3},
        {"一只猫 [notimage]", false, 3},
        {"一只猫 [running]", false, 8},
    };
    for (const Case& c : cases) {
        // statusRequests() goes through the whole log, so requests of the previous prompt must not
        // remain in it.
        ASSERT_TRUE(_server->reset());
        AiImgStore store;
        store.setTiming(40, 8, 5000);
        Outcome out;
        // Keeping the picture in out also keeps its scratch file alive after the callback has
        // returned.
        store.workCommit(QString::fromUtf8(c.prompt), [&](AiImgStore::Picture p) { ++out.successes; out.picture = p; },
                         [&] { ++out.failures; });
        // Waits for either outcome, so a wrong one fails the checks below instead of running into
        // the timeout.
        ASSERT_TRUE(WaitUntil([&] { return out.successes + out.failures > 0; }, 10000)) << c.prompt;
        QTest::qWait(200);  // nothing more comes
        EXPECT_EQ(out.successes + out.failures, 1) << c.prompt;
        EXPECT_EQ(out.successes, c.succeeds ? 1 : 0) << c.prompt;
        EXPECT_LE(statusRequests(), c.maxStatusRequests) << c.prompt;
        if (c.succeeds) {
            ASSERT_TRUE(out.picture.file) << c.prompt;
            EXPECT_TRUE(out.picture.url.startsWith(QStringLiteral("https://")));
            // Loads the picture by name, which shows that the bytes on disk are complete and
            // decodable.
            EXPECT_FALSE(QImage(out.picture.file->fileName()).isNull());
            // The name is copied first because the file object is gone after the reset below.
            const QString path = out.picture.file->fileName();
            // The scratch copy may be read by its owner only; a single group or other read bit
            // makes this fail.
            EXPECT_FALSE(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
            out.picture.file.reset();
            EXPECT_FALSE(QFile::exists(path)) << "the scratch copy goes with its last holder";
        }
    }
}

TEST_F(AiImgStoreTest, ASlowStatusAnswerIsAwaitedBeforeTheNextIsAsked) {
    ASSERT_TRUE(_server->reset());
    // Each status answer takes six poll periods.
    ASSERT_TRUE(_server->delay(QStringLiteral("^/api/v1/tasks/"), 240));
    AiImgStore store;
    // Three answers at 240 ms each take at least 720 ms, while 8 periods of 40 ms make only 320,
    // hence the larger second value here.
    store.setTiming(40, 40, 5000);
    Outcome out;
    store.workCommit(QStringLiteral("秋天的大路上，一只小狗在散步"), [&](AiImgStore::Picture p) { ++out.successes; out.picture = p; },
                     [&] { ++out.failures; });
    ASSERT_TRUE(WaitUntil([&] { return out.successes + out.failures > 0; }));
    EXPECT_EQ(out.successes, 1);
    // The server logs a request when it has answered it: requests sent meanwhile are logged
    // within one more delay.
    QTest::qWait(600);
    // The same few requests as without the delay (see the success above), not one per period.
    EXPECT_LE(statusRequests(), 3);
}

TEST_F(AiImgStoreTest, SubmitWithoutTaskIdFailsWithoutPolling) {
    // The answer is a 200 with an output object but no task id, so the HTTP status alone must not
    // count as a successful submission.
    ASSERT_TRUE(_server->failWithBody(QStringLiteral("image-synthesis"), 200, {{"request_id", "x"}, {"output", nlohmann::json::object()}}));
    AiImgStore store;
    store.setTiming(40, 8, 5000);
    Outcome out;
    store.workCommit(QStringLiteral("一只猫"), [&](AiImgStore::Picture) { ++out.successes; }, [&] { ++out.failures; });
    ASSERT_TRUE(WaitUntil([&] { return out.failures == 1; }));
    QTest::qWait(200);
    EXPECT_EQ(out.successes, 0);
    EXPECT_EQ(statusRequests(), 0);
}

// The outcome is declared outside the block because the callbacks refer to it and it must outlive
// the store.
TEST_F(AiImgStoreTest, AStoreGoneBeforeTheOutcomeCallsNothing) {
    Outcome out;
    {
        AiImgStore store;
        store.setTiming(40, 8, 5000);
        // The store is destroyed right after this call, before the test runs the event loop again.
        store.workCommit(QStringLiteral("一只狗"), [&](AiImgStore::Picture) { ++out.successes; }, [&] { ++out.failures; });
    }
    // Runs the event loop long enough for late replies or timers to reach a callback if one were
    // still connected.
    QTest::qWait(600);
    EXPECT_EQ(out.successes + out.failures, 0);
}

TEST(AiImgAddress, OnlyHttpsWithAHostIsFetched) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://dashscope.example/a.png", true},  {"http://dashscope.example/a.png", false},
        {"file:///etc/passwd", false},              {"https:///a.png", false},
        {"ftp://x/a.png", false},                   {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AiImgStore::acceptableResultUrl(QUrl(QString::fromUtf8(c.url))), c.ok) << c.url;
}

}  // namespace

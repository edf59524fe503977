// A keyring that answers late (locked, or slow to start) holds up neither the start nor
// the token of the requests that need it, and its late answer is used.
#include <QElapsedTimer>
#include <QTimer>

#include "network/base/api.h"
#include "network_fixture.h"
#include "platform/async/async.h"
#include "platform/secure/secure_store.h"
#include "support/test_env.h"
#include "tools/user_tools.h"

using namespace network_test;
using platform::SecureStore;
using Json = nlohmann::ordered_json;

namespace {

const std::string kFallback = "Bearer b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64";

struct Keyring {
    bool unlocked = false;
    QString token;
};

// Answers a read only once unlocked, as a locked keyring does once the user unlocks it.
class LockedKeyring : public SecureStore::Backend {
public:
    explicit LockedKeyring(std::shared_ptr<Keyring> k) : _k(std::move(k)) {}
    QCoro::Task<SecureStore::Result> read(QString) override {
        const auto keyring = _k;
        while (!keyring->unlocked) co_await platform::delay(10);
        SecureStore::Result r;
        r.status = keyring->token.isEmpty() ? SecureStore::Result::NotFound : SecureStore::Result::Ok;
        r.value = keyring->token;
        co_return r;
    }
    QCoro::Task<SecureStore::Result> write(QString, QString value) override {
        _k->token = value;
        SecureStore::Result r;
        r.status = SecureStore::Result::Ok;
        co_return r;
    }
    QCoro::Task<SecureStore::Result> remove(QString) override {
        _k->token.clear();
        SecureStore::Result r;
        r.status = SecureStore::Result::Ok;
        co_return r;
    }

private:
    std::shared_ptr<Keyring> _k;
};

class LockedKeyringTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        keyring = std::make_shared<Keyring>();
        keyring->token = QStringLiteral("tok-late-5a1c93e0");
        UserInfo user;
        user.id = 5;
        user.name = QStringLiteral("user5");
        UserTools::instance()->setUserData(user);
        SecureStore::instance()->setBackend(std::make_unique<LockedKeyring>(keyring));
        // The start as a new run; a start that waited for the keyring ends when it unlocks
        // (here after 3 s, so that such a start fails the test instead of hanging it).
        QTimer unlockAfterAHangingStart;
        unlockAfterAHangingStart.setSingleShot(true);
        QObject::connect(&unlockAfterAHangingStart, &QTimer::timeout, [k = keyring] { k->unlocked = true; });
        unlockAfterAHangingStart.start(3000);
        QElapsedTimer started;
        started.start();
        QCoro::waitFor(UserTools::instance()->reload());
        startMs = started.elapsed();
    }
    void TearDown() override {
        keyring->unlocked = true;
        SecureStore::instance()->setBackend(SecureStore::systemBackend());
        NetworkTest::TearDown();
    }
    // Starts a request that needs the token; `done` is set when it has ended.
    static void startRequest(bool* done) {
        auto request = [](bool* finished) -> QCoro::Task<> {
            try {
                co_await Api().post(Resource(QStringLiteral("/api/Thumbups"), nullptr, Json::object()));
            } catch (const std::exception&) {
                // Only the header matters here.
            }
            *finished = true;
        };
        platform::fireAndForget(request(done), "request");
    }
    std::shared_ptr<Keyring> keyring;
    qint64 startMs = 0;
};

TEST_F(LockedKeyringTest, TheStartGoesOnAndTheFirstRequestWaitsForTheToken) {
    EXPECT_LT(startMs, 1000) << "the start waited for the keyring";
    EXPECT_FALSE(keyring->unlocked);
    EXPECT_EQ(UserTools::instance()->token(), QString());

    bool done = false;
    startRequest(&done);
    ferrolux_test::WaitUntil([] { return false; }, 300);
    EXPECT_FALSE(done);
    EXPECT_TRUE(apiRequests(s1()).empty()) << "sent before the keyring answered";

    keyring->unlocked = true;
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return done; }));
    const auto reqs = apiRequests(s1());
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["authorization"], "Bearer tok-late-5a1c93e0");
}

TEST_F(LockedKeyringTest, AnAnswerAfterTheWaitIsUsedByTheNextRequest) {
    EXPECT_LT(startMs, 1000) << "the start waited for the keyring";
    bool first = false;
    startRequest(&first);
    // The request waits for the keyring a bounded time, then goes without the user's token.
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return first; }, UserTools::kTokenWaitMs + 5000));
    auto reqs = apiRequests(s1());
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["authorization"], kFallback);

    keyring->unlocked = true;
    ASSERT_TRUE(ferrolux_test::WaitUntil([] { return !UserTools::instance()->token().isEmpty(); }));
    EXPECT_TRUE(SecureStore::instance()->persistent()) << "a slow keyring was given up for the run";
    bool second = false;
    startRequest(&second);
    ASSERT_TRUE(ferrolux_test::WaitUntil([&] { return second; }));
    reqs = apiRequests(s1());
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1]["authorization"], "Bearer tok-late-5a1c93e0");
}

}  // namespace

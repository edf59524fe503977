// Like batching and work removal of GlobalStore against a devserver.
#include "stores_fixture.h"

#include <QElapsedTimer>
#include <QTest>

#include "platform/dialog/dialog_service.h"

#include "store/global_store.h"
#include "store/tts_request_store.h"
#include "support/test_env.h"

using ferrolux_test::WaitUntil;

namespace {

// Sends likes and a removal through the one GlobalStore and compares what the callbacks receive,
// what pendingLikes still holds and what reached the devserver. Likes for a work gather until no
// tap has come for a quiet time and then leave as a single request with their count. The second
// argument of thumbupsAction, when set to 1, removes the work instead. thumbupBodies turns the
// recorded requests into JSON, so the tests can add up the counts. The last test covers the speech
// state the same store hands out.
std::vector<nlohmann::json> thumbupBodies(const std::vector<nlohmann::json>& requests) {
    std::vector<nlohmann::json> out;
    // The record holds the body as text. A request without one becomes an empty object instead of
    // failing to parse.
    for (const auto& r : requests) out.push_back(nlohmann::json::parse(r.value("body", std::string("{}"))));
    return out;
}

TEST_F(StoresTest, FiveQuickTapsSendOneRequestWithCountFive) {
    auto& store = GlobalStore::getInstance();
    // -1 stands for "not called yet", which a count of 0 could not express.
    int successCount = -1;
    int doneCalls = 0;
    QElapsedTimer sinceLastTap;
    qint64 doneAfter = -1;
    for (int i = 0; i < 5; ++i) {
        store.thumbupsAction(101, std::nullopt, [&](int n) { successCount = n; },
                             [&] {
                                 ++doneCalls;
                                 doneAfter = sinceLastTap.elapsed();
                             });
        // Restarted after each tap, so doneAfter is measured from the last tap and not from the
        // first.
        sinceLastTap.start();
        // The pause is shorter than the 200 ms of quiet, so each tap starts the wait anew. By the
        // check below 250 ms have passed since the first tap, and all five likes are still
        // waiting.
        QTest::qWait(50);
    }
    EXPECT_EQ(store.pendingLikes(101), 5);
    // One callback depends on the server's reply and the other on a timer, so both are awaited
    // without assuming an order.
    ASSERT_TRUE(WaitUntil([&] { return doneCalls == 1 && successCount >= 0; }, 15000));
    const auto bodies = thumbupBodies(apiRequests("POST", "/api/Thumbups"));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["thumbUpCount"], 5);
    EXPECT_EQ(bodies[0]["workId"], 101);
    EXPECT_EQ(bodies[0]["id"], 0);
    EXPECT_EQ(successCount, 5);
    // onDone: 200 ms of quiet, then 400 ms after the batch fired.
    EXPECT_GE(doneAfter, 200 + 400 - 20);
    EXPECT_EQ(store.pendingLikes(), 0);
}

TEST_F(StoresTest, TapsOnTwoWorksAreCreditedEachToItsOwn) {
    auto& store = GlobalStore::getInstance();
    QMap<qint64, int> credited;
    for (int i = 0; i < 3; ++i) store.thumbupsAction(101, std::nullopt, [&](int n) { credited[101] += n; }, nullptr);
    for (int i = 0; i < 2; ++i) store.thumbupsAction(102, std::nullopt, [&](int n) { credited[102] += n; }, nullptr);
    // An entry appears only when a callback writes to it, so two entries mean that both works have
    // been answered.
    ASSERT_TRUE(WaitUntil([&] { return credited.size() == 2; }, 15000));
    EXPECT_EQ(credited[101], 3);
    EXPECT_EQ(credited[102], 2);
    // Added up per work, because the order in which the two requests arrive does not matter.
    QMap<qint64, int> sent;
    for (const auto& b : thumbupBodies(apiRequests("POST", "/api/Thumbups")))
        sent[b["workId"].get<qint64>()] += b["thumbUpCount"].get<int>();
    EXPECT_EQ(sent, (QMap<qint64, int>{{101, 3}, {102, 2}}));
}

TEST_F(StoresTest, TapsDuringARequestAreNotLost) {
    // Holds the reply back so that the third tap can fall into the time when the first request is
    // still open.
    s1().delay("^/api/Thumbups", 600, 1);
    auto& store = GlobalStore::getInstance();
    int total = 0;
    int replies = 0;
    auto onSuccess = [&](int n) {
        total += n;
        ++replies;
    };
    store.thumbupsAction(103, std::nullopt, onSuccess, nullptr);
    store.thumbupsAction(103, std::nullopt, onSuccess, nullptr);
    // Wait until the first batch is on its way, then tap again.
    ASSERT_TRUE(WaitUntil([&] { return !apiRequests("POST", "/api/Thumbups").empty() || store.pendingLikes(103) == 0; }, 15000));
    store.thumbupsAction(103, std::nullopt, onSuccess, nullptr);
    // One reply is for the first two taps and one for the later tap: 2 + 1 = 3.
    ASSERT_TRUE(WaitUntil([&] { return replies == 2; }, 15000));
    EXPECT_EQ(total, 3);
    int sent = 0;
    for (const auto& b : thumbupBodies(apiRequests("POST", "/api/Thumbups"))) sent += b["thumbUpCount"].get<int>();
    EXPECT_EQ(sent, 3);
}

TEST_F(StoresTest, FailedLikeShowsAToastAndDropsTheBatch) {
    // The server answers, but with a code other than 0, which counts as a refusal.
    answer("^/api/Thumbups", {{"code", 1}, {"msg", "no"}});
    auto& store = GlobalStore::getInstance();
    bool succeeded = false;
    store.thumbupsAction(104, std::nullopt, [&](int) { succeeded = true; }, nullptr);
    ASSERT_TRUE(WaitUntil([] { return platform::DialogService::instance().currentToast() == QStringLiteral("点赞失败~"); }, 15000));
    EXPECT_FALSE(succeeded);
    // The failed like is not put back to be sent again later.
    EXPECT_EQ(store.pendingLikes(104), 0);
}

TEST_F(StoresTest, RemovalCallsBackWithZeroAndLeavesLikesAlone) {
    auto& store = GlobalStore::getInstance();
    QElapsedTimer sinceTap;
    // Started before the tap, so the measured time is never shorter than the like has been
    // waiting. A value below the quiet time proves that the like could not have gone out yet.
    sinceTap.start();
    store.thumbupsAction(105, std::nullopt, nullptr, nullptr);
    // An optional tells a callback with 0, the expected value, from no callback at all.
    std::optional<int> removed;
    int pendingAtRemoval = -1;
    qint64 removedAfter = -1;
    bool done = false;
    store.thumbupsAction(106, 1, [&](int n) {
        removed = n;
        pendingAtRemoval = store.pendingLikes(105);
        removedAfter = sinceTap.elapsed();
    }, [&] { done = true; });
    EXPECT_EQ(store.pendingLikes(105), 1) << "starting the removal touched the like";
    ASSERT_TRUE(WaitUntil([&] { return removed.has_value(); }, 15000));
    EXPECT_EQ(*removed, 0);
    // The like still waits when the removal ends, unless its quiet time was over by then (a
    // slow machine): then it has gone out on its own.
    if (removedAfter < GlobalStore::kLikeQuietMs) {
        EXPECT_EQ(pendingAtRemoval, 1);
    }
    // The removal reports through the success callback. The second callback has not been called by
    // then.
    EXPECT_FALSE(done);
    EXPECT_EQ(apiRequests("DELETE", "/api/PublishWork/106").size(), 1u);
    // Either way the like goes out once, with its own count.
    ASSERT_TRUE(WaitUntil([&] { return thumbupBodies(apiRequests("POST", "/api/Thumbups")).size() == 1; }, 15000));
    const auto likes = thumbupBodies(apiRequests("POST", "/api/Thumbups"));
    EXPECT_EQ(likes[0]["workId"], 105);
    EXPECT_EQ(likes[0]["thumbUpCount"], 1);
}

TEST(TTSRequestStore, StartsIdleAndAnnouncesChanges) {
    TTSRequestStore* store = GlobalStore::getInstance().ttsRequestStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store, GlobalStore::getInstance().ttsRequestStore());
    EXPECT_FALSE(store->ttsRequesting());
    EXPECT_EQ(store->ttsStatus(), ChatTTsStatus::stop);
    EXPECT_TRUE(store->aiAnswer().isEmpty());
    int changes = 0;
    QObject::connect(store, &TTSRequestStore::aiAnswerChanged, [&] { ++changes; });
    store->setAiAnswer(QStringLiteral("答案"));
    // The same answer again is no change and sends no signal, so the count below stays at 1.
    store->setAiAnswer(QStringLiteral("答案"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->toString(),
              QStringLiteral("ttsRequesting: false,\nttsStatus: ChatTTsStatus.stop,\naiAnswer: 答案,\nsearchResults: []\n    "));
    // The store lives on after this test, so the answer is emptied again.
    store->setAiAnswer(QString());
}

}  // namespace

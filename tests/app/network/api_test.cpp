// The app-server client against two local servers: URL building, fail-over, authorisation,
// the response store's policies, the probe, TLS trust and what reaches the log.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>

#include "config/app_config.h"
#include "network/base/api.h"
#include "network/base/line_detect.h"
#include "network/base/vesk_result.h"
#include "network/auth_repository.h"
#include "network_fixture.h"
#include "support/test_env.h"
#include "platform/dialog/dialog_service.h"
#include "services/api_cache_service.h"

using namespace network_test;
using Json = nlohmann::ordered_json;

namespace {
// The tests compare this text and the session text whole with the current toast, so a change of
// wording in the client has to be made here too.
const QString kAllFailedToast = QStringLiteral("请求失败，请重试");
const QString kSessionToast = QStringLiteral("用户未登陆或登陆已失效，请重新登陆");
// The complete authorization header expected when the user's token is not sent: without a log-in,
// and for the AI endpoint even with one.
const std::string kFallback = "Bearer b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64";

QString toast() { return platform::DialogService::instance().currentToast(); }

// Runs an Api call and returns the failure text ("" when it succeeded).
QString failureOf(QCoro::Task<Json>&& task) {
    // Only exceptions derived from std::exception become text. Anything else leaves the helper and
    // fails the test. Callers compare the full message, so a failure for another reason does not
    // pass as the expected one.
    try {
        run(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
}  // namespace

class ApiTest : public NetworkTest {};

TEST_F(ApiTest, EmptyServerListFailsAtOnceWithToast) {
    // The list is changed in place through the returned reference, so the client finds no server
    // to try. The call must still end with the same error and toast as when each server was tried
    // and failed.
    AppConfig::avaliableServers().clear();
    EXPECT_EQ(failureOf(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorks/1/3/0")))), QStringLiteral("All servers failed"));
    EXPECT_EQ(toast(), kAllFailedToast);
    EXPECT_TRUE(apiRequests(s1()).empty());
}

TEST_F(ApiTest, BuildsApiHostWithoutWwwAndKeepsVersionsPathsOnTheServer) {
    EXPECT_EQ(Api::buildUrl(QStringLiteral("https://www.example.com"), QStringLiteral("/api/x")), QStringLiteral("https://api.example.com/api/x"));
    EXPECT_EQ(Api::buildUrl(QStringLiteral("https://example.com"), QStringLiteral("/api/x")), QStringLiteral("https://api.example.com/api/x"));
    EXPECT_EQ(Api::buildUrl(QStringLiteral("https://www.example.com"), QStringLiteral("/app/versions.json")),
              QStringLiteral("https://www.example.com/app/versions.json"));

    Json reply = run(Api().getServerFirst(Resource(QStringLiteral("/app/versions.json"))));
    EXPECT_TRUE(reply.is_object());
    auto reqs = s1().requests();
    ASSERT_EQ(reqs.size(), 1u);
    // This checks the same rule on a real request: the host that arrived is the server's plain
    // one, without "api." in front.
    EXPECT_EQ(reqs[0]["host"], s1().hostBase().toStdString());
    EXPECT_EQ(reqs[0]["path"], "/app/versions.json");
}

// Only a leading "www." names the web host; the same letters elsewhere belong to the name.
TEST(ApiUrl, OnlyALeadingWwwIsDropped) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.example.com", "https://api.example.com/api/x"},
        {"https://shop.www.example.com", "https://api.shop.www.example.com/api/x"},
        {"https://my-www.example.com", "https://api.my-www.example.com/api/x"},
        {"https://www.www.example.com", "https://api.www.example.com/api/x"},
        {"http://www.example.com:8443", "https://api.example.com:8443/api/x"},
    };
    for (const auto& [server, url] : cases)
        EXPECT_EQ(Api::buildUrl(QString::fromLatin1(server), QStringLiteral("/api/x")), QString::fromLatin1(url)) << server;
}

TEST_F(ApiTest, FirstServerRefusingIsSkippedWithOneLoggedFailure) {
    ASSERT_TRUE(s1().refuse());
    Json reply = run(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorks/1/3/0"))));
    EXPECT_EQ(reply["code"], 0);
    // The first count shows there was one failure in total, the second that it names s1. Together
    // they rule out a failure line for s2, which a single check would miss.
    EXPECT_EQ(countLines(QStringLiteral("Failed to connect to ")), 1);
    EXPECT_EQ(countLines(QStringLiteral("Failed to connect to ") + s1().baseUrl()), 1);
    EXPECT_EQ(apiRequests(s2()).size(), 1u);
    EXPECT_TRUE(toast().isEmpty());
}

TEST_F(ApiTest, ErrorStatusMovesToNextServerWithoutToast) {
    // The pattern is anchored at both ends, so the 500 applies to this one path. A status error
    // must be handled like a refused connection, and the post is sent again with its body to the
    // next server.
    ASSERT_TRUE(s1().fail(QStringLiteral("^/api/Thumbups$"), 500));
    Json body = {{"id", 0}, {"userId", 1}, {"thumbUpCount", 1}, {"workId", 101}, {"createTime", nullptr}};
    Json reply = run(Api().post(Resource(QStringLiteral("/api/Thumbups"), nullptr, body)));
    EXPECT_EQ(reply["code"], 0);
    // One request on each server shows that s1 was not retried before the client moved on.
    EXPECT_EQ(apiRequests(s1()).size(), 1u);
    EXPECT_EQ(apiRequests(s2()).size(), 1u);
    EXPECT_TRUE(toast().isEmpty());
}

TEST_F(ApiTest, UnauthorizedShowsSessionToastAndMovesOn) {
    // Only s1 rejects the session; s2 still answers normally. Unlike a 500, which stays silent
    // when a later server succeeds, this status must show its toast even though the call itself
    // returns a good reply.
    ASSERT_TRUE(s1().unauthorized(QStringLiteral("^/api/MyWorks/")));
    Json reply = run(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorks/1/3/0"))));
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(toast(), kSessionToast);
}

TEST_F(ApiTest, EveryServerFailingEndsWithAllServersFailed) {
    // Two different statuses are used so that the result does not depend on one particular code.
    // The general toast belongs to the end of the list, when no server is left to try.
    ASSERT_TRUE(s1().fail(QStringLiteral("^/api/MyWorks/"), 503));
    ASSERT_TRUE(s2().fail(QStringLiteral("^/api/MyWorks/"), 502));
    EXPECT_EQ(failureOf(Api().delete_(Resource(QStringLiteral("/api/MyWorks/101")))), QStringLiteral("All servers failed"));
    EXPECT_EQ(toast(), kAllFailedToast);
    // One line for each of the two servers: the closing "All servers failed" must not be logged in
    // this form as a third.
    EXPECT_EQ(countLines(QStringLiteral("Failed to connect to ")), 2);
}

struct BearerCase {
    // Shown only in a failure message. It holds spaces and commas, which GoogleTest does not
    // accept in a test name, so it cannot serve as one.
    const char* name;
    bool loggedIn;
    const char* path;
    // False means that the request must carry kFallback, not that the header is absent.
    bool expectUserToken;
};

// WithParamInterface is mixed in because NetworkTest is already a GoogleTest fixture;
// TestWithParam would bring in a second Test base.
class BearerTest : public NetworkTest, public ::testing::WithParamInterface<BearerCase> {};

TEST_P(BearerTest, SendsUserTokenOnlyWhenLoggedInAndNotToAiEndpoints) {
    const BearerCase c = GetParam();
    // The log-in has to come before the request, since the header is chosen from the log-in state
    // when the call is made.
    if (c.loggedIn) logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    try {
        run(Api().post(Resource(QString::fromLatin1(c.path), nullptr, Json::object())));
    } catch (const std::exception&) {
        // The server may refuse the request; only the header matters here.
    }
    // Only the first request at s1 is examined, so it does not matter whether the call then failed
    // over. The ASSERT keeps reqs[0] from being read on an empty list.
    auto reqs = apiRequests(s1());
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0]["authorization"], c.expectUserToken ? "Bearer tok-demo-7f3a9c21e5b84d06" : kFallback) << c.name;
}

// The test names are built from the log-in state and the position in the list, giving LoggedIn0,
// LoggedIn1, NoToken2 and NoToken3. The index keeps them unique, as two cases share each prefix.
INSTANTIATE_TEST_SUITE_P(Rules, BearerTest,
                         ::testing::Values(BearerCase{"logged in", true, "/api/Thumbups", true},
                                           BearerCase{"logged in, AI endpoint", true, "/api/Alicloud/Chat", false},
                                           BearerCase{"no token", false, "/api/Thumbups", false},
                                           BearerCase{"no token, AI endpoint", false, "/api/Alicloud/Chat", false}),
                         [](const auto& info) { return std::string(info.param.loggedIn ? "LoggedIn" : "NoToken") + std::to_string(info.index); });

TEST_F(ApiTest, CacheFirstGetIsAnsweredFromStoreNetworkFirstAlwaysAsks) {
    const Resource r(QStringLiteral("/api/Favorites/1"));
    // Each call uses a new Api object, so whatever the calls share has to live outside it, in the
    // response store. The first answer comes from the network and is compared with the second by
    // value only, because sharing starts at the first hit.
    const SharedAnswer first = run(Api().get(r));
    const SharedAnswer second = run(Api().get(r));
    const SharedAnswer third = run(Api().get(r));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first, *second);
    // Hits hand out the one value decoded at the first hit: neither decoded again nor copied.
    EXPECT_EQ(second.get(), third.get());
    EXPECT_EQ(apiRequests(s1()).size(), 1u);

    const Resource n(QStringLiteral("/api/MyWorks/1/3/0"));
    run(Api().getServerFirst(n));
    run(Api().getServerFirst(n));
    // The servers' records add up over the test: one request from the three cache-first calls,
    // plus one for each of the two network-first calls.
    EXPECT_EQ(apiRequests(s1()).size(), 3u);
}

// An answer held by a caller is the caller's to read for as long as it keeps it: a newer
// answer from the server replaces the stored one without touching it.
TEST_F(ApiTest, ANewerAnswerLeavesTheCachedAnswerACallerHoldsIntact) {
    logIn(1, QStringLiteral("tok-demo-7f3a9c21e5b84d06"));
    const Resource r(QStringLiteral("/api/Favorites/1"));
    run(Api().get(r));  // asked and stored
    // The second get is needed: the first was answered by the server, while this one returns the
    // value that the store decoded and goes on sharing.
    const SharedAnswer held = run(Api().get(r));
    ASSERT_TRUE(held && held->is_array());
    // A deep copy, taken before anything changes. Comparing held with a second pointer to the same
    // value could not reveal a change made in place.
    const Json before = *held;
    // The server gains a favourite and its newer answer replaces the stored one.
    run(Api().post(Resource(QStringLiteral("/api/Thumbups"), nullptr, Json{{"userId", 1}, {"workId", 21101}, {"thumbUpCount", 1}})));
    const Json newer = run(Api().getServerFirst(r));
    // Proves that the server's answer really changed. Without the extra element, the later
    // comparisons would hold even if the old entry were still being served.
    ASSERT_EQ(newer.size(), before.size() + 1);
    ApiCacheService::instance().store()->waitForWrites();  // the replaced entry is let go there

    const SharedAnswer served = run(Api().get(r));
    ASSERT_NE(served, nullptr);
    // The addresses can be compared safely in this way because held keeps the old value alive, so
    // its memory cannot have been reused for the new one.
    EXPECT_NE(served.get(), held.get());
    EXPECT_EQ(*served, newer);
    EXPECT_EQ(*held, before);
    // The three are the first get, the post and the network-first get. Both held and served came
    // from the store.
    EXPECT_EQ(apiRequests(s1()).size(), 3u);
}

// A hit answered from memory still needs the file: a store emptied from outside is a miss.
TEST_F(ApiTest, CachedAnswerWhoseFileWasDeletedIsAskedAgain) {
    const Resource r(QStringLiteral("/api/Favorites/1"));
    run(Api().get(r));
    const SharedAnswer held = run(Api().get(r));  // decoded and kept in memory
    ASSERT_EQ(apiRequests(s1()).size(), 1u);
    ResponseStore* store = ApiCacheService::instance().store();
    // The file must be on disk before it is removed. With the write still under way, the removal
    // could find no file, or the write could put it back afterwards.
    store->waitForWrites();
    // The key is made from the full URL after the change to the api host, plus an empty body
    // because this is a GET. Using the bare path or the server's base address would name another
    // file.
    ASSERT_TRUE(QFile::remove(store->fileOf(ApiCacheService::keyFor(Api::buildUrl(s1().baseUrl(), r.path), QString()))));
    const SharedAnswer again = run(Api().get(r));
    EXPECT_EQ(apiRequests(s1()).size(), 2u);
    EXPECT_EQ(*again, *held);
}

TEST_F(ApiTest, StoredAnswerOlderThanSevenDaysIsNotUsed) {
    const Resource r(QStringLiteral("/api/Favorites/2"));
    run(Api().get(r));
    const QString url = Api::buildUrl(s1().baseUrl(), r.path);
    ResponseStore* store = ApiCacheService::instance().store();
    const QString key = ApiCacheService::keyFor(url, QString());
    // The limit is 7 * 24 * 3600 = 604,800 seconds. This lookup shows that the entry exists under
    // the expected key; otherwise the second request below could be caused by a missing entry
    // instead of an old one.
    auto stored = store->get(key, 7 * 24 * 3600);
    ASSERT_TRUE(stored.has_value()) << "the answer was not stored under MD5(url + body)";
    // Moves the time to one minute past the seven days, so the entry is over the limit without
    // depending on how fast the test runs. The body stays valid, which leaves age as the only
    // reason to refuse it.
    stored->storedAt = QDateTime::currentDateTimeUtc().addDays(-7).addSecs(-60);
    ASSERT_TRUE(store->put(key, *stored));
    run(Api().get(r));
    EXPECT_EQ(apiRequests(s1()).size(), 2u);
}

TEST_F(ApiTest, FailingNetworkFirstGetIsAnsweredFromStoreWithoutTryingNextServer) {
    const Resource r(QStringLiteral("/api/MyWorks/2/3/0"));
    Json fresh = run(Api().getServerFirst(r));
    // The store was filled by the successful call just before. Now s1 fails, and its own stored
    // answer must be used before s2 is considered, with neither a toast nor a failure line.
    ASSERT_TRUE(s1().fail(QStringLiteral("^/api/MyWorks/2/"), 500));
    Json again = run(Api().getServerFirst(r));
    EXPECT_EQ(again, fresh);
    EXPECT_TRUE(apiRequests(s2()).empty());
    EXPECT_TRUE(toast().isEmpty());
    EXPECT_EQ(countLines(QStringLiteral("Failed to connect to ")), 0);
}

TEST_F(ApiTest, AnswerStoredFromOneServerIsNotUsedForAnother) {
    const Resource r(QStringLiteral("/api/MyWorks/3/3/0"));
    ASSERT_TRUE(s1().refuse());
    run(Api().getServerFirst(r));  // answered and stored by s2
    // s1 has to accept connections again so that it fails with a status this time. The request
    // then appears in its record, and the count of one below shows that it was asked before s2.
    ASSERT_TRUE(s1().accept());
    ASSERT_TRUE(s1().fail(QStringLiteral("^/api/MyWorks/3/"), 500));
    run(Api().getServerFirst(r));  // s1 fails with nothing stored for its URL: s2 again
    EXPECT_EQ(apiRequests(s1()).size(), 1u);
    // s2 answered twice: once while s1 refused, and once because its stored answer belongs to
    // another URL and so to another key, which s1's failure may not use.
    EXPECT_EQ(apiRequests(s2()).size(), 2u);
}

TEST_F(ApiTest, LoginIsNeverReadFromOrWrittenToTheStore) {
    const QString path = QStringLiteral("/api/Users/demo/demo-Pass1");
    const QString key = ApiCacheService::keyFor(Api::buildUrl(s1().baseUrl(), path), QString());
    ResponseStore* store = ApiCacheService::instance().store();
    // An answer already stored under the log-in's key must not be used.
    ASSERT_TRUE(store->put(key, {200, "application/json", R"({"code":9,"msg":"stale"})", QDateTime::currentDateTimeUtc()}));
    Json reply = run(AuthRepository::brellogin(QStringLiteral("demo"), QStringLiteral("demo-Pass1")));
    // The planted answer carries code 9, so a 0 can only have come from the server.
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(apiRequests(s1()).size(), 1u);
    // The planted file is taken away first. If a file exists under this key after the next log-in,
    // the log-in must have written it.
    QFile::remove(store->fileOf(key));
    run(AuthRepository::brellogin(QStringLiteral("demo"), QStringLiteral("demo-Pass1")));
    EXPECT_FALSE(QFile::exists(store->fileOf(key)));
    EXPECT_EQ(apiRequests(s1()).size(), 2u);
}

TEST_F(ApiTest, StoreLivesInPrivateFolderAndClearAllEmptiesIt) {
    run(Api().get(Resource(QStringLiteral("/api/Favorites/1"))));
    const QString folder = ApiCacheService::instance().store()->folder();
    // The slash is added so that the folder must lie inside the cache location; a sibling whose
    // name merely begins with the same text would not match.
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/')));
    EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther), 0);
    // The folder is listed anew at each call, so WaitUntil sees the file as soon as it appears
    // instead of testing an old listing.
    auto entries = [&] {
        return QDir(folder).entryList({QStringLiteral("api_cache_*")}, QDir::Files).size();
    };
    // The answer's file is written after the caller has the answer.
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return entries() == 1; }, 2000)) << entries();
    run(ApiCacheService::clearAll());
    EXPECT_EQ(entries(), 0);
    run(Api().get(Resource(QStringLiteral("/api/Favorites/1"))));
    // The first request came before the clearing. The second shows that the answer was also
    // forgotten in memory, not just deleted from disk.
    EXPECT_EQ(apiRequests(s1()).size(), 2u);
}

// A network-first answer is stored after the caller has it. Reading the store sees the newest
// answer, each file is the user's only, and emptying the store is not undone by a write that
// was still under way.
TEST_F(ApiTest, AnswersStoredAfterTheReplyAreSeenInOrder) {
    const Resource r(QStringLiteral("/api/MyWorks/4/3/0"));
    const QString key = ApiCacheService::keyFor(Api::buildUrl(s1().baseUrl(), r.path), QString());
    ResponseStore* store = ApiCacheService::instance().store();
    Json last;
    // Ten answers for one key queue their writes in quick succession. The lookup that follows does
    // not wait for them, yet it must return the tenth answer and not an earlier one that has
    // already reached the disk.
    for (int i = 0; i < 10; ++i) last = run(Api().getServerFirst(r));
    const auto stored = store->get(key, 3600);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Json::parse(stored->body.toStdString()), last);
    EXPECT_EQ(QFile::permissions(store->fileOf(key)) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    run(Api().getServerFirst(r));
    run(ApiCacheService::clearAll());
    // The condition is never true, so this simply lets 100 ms pass. A write that was under way
    // when the store was emptied gets time to show itself before the folder is checked.
    ferrolux_test::WaitUntil([] { return false; }, 100);
    EXPECT_TRUE(QDir(store->folder()).entryList({QStringLiteral("api_cache_*")}, QDir::Files).isEmpty());
}

TEST_F(ApiTest, UntrustedCertificateFailsTheRequest) {
    ferrolux_test::TrustOnly({&s2()});
    // The list is cut to s1 because s2 is still trusted and would otherwise answer, hiding the
    // failed handshake.
    AppConfig::avaliableServers() = QStringList{s1().baseUrl()};
    EXPECT_EQ(failureOf(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorks/1/3/0")))), QStringLiteral("All servers failed"));
    EXPECT_TRUE(apiRequests(s1()).empty()) << "the request reached a server whose certificate is not trusted";
    // Puts back the server list and the trust in both servers, which this test had narrowed.
    AppConfig::avaliableServers() = QStringList{s1().baseUrl(), s2().baseUrl()};
    ferrolux_test::TrustOnly({&s1(), &s2()});
}

TEST_F(ApiTest, LogNeverShowsPasswordOrToken) {
    // The password mixes a slash, a plus, a percent sign and non-ASCII letters, so its plain form
    // and its percent-encoded form differ and both have to be looked for.
    const QString password = QStringLiteral("lily/Pa+ss%老师");
    logIn(2, QStringLiteral("tok-lily-2b8e6d0c4a9f1357"));
    run(AuthRepository::brellogin(QStringLiteral("lily"), password));
    // The second log-in fails on s1, so the lines written on the error path are searched as well
    // as those of a successful request.
    ASSERT_TRUE(s1().fail(QStringLiteral("^/api/Users/"), 500));
    try {
        run(AuthRepository::brellogin(QStringLiteral("lily"), password));
    } catch (const std::exception&) {
    }
    run(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorks/2/3/0"))));
    // Guards the search below: with an empty or barely filled log, the loop would pass without
    // having checked anything.
    ASSERT_GT(countLines(QStringLiteral("REQUEST[GET]")), 2);
    // Besides the whole password, a short piece of it is listed both plain and encoded, so a line
    // that shows the password cut or only partly encoded is still caught.
    const QStringList secrets = {password, QString::fromLatin1(QUrl::toPercentEncoding(password)), QStringLiteral("Pa+ss"),
                                 QStringLiteral("Pa%2Bss"), QStringLiteral("tok-lily-2b8e6d0c4a9f1357")};
    for (const QString& line : capturedLog())
        for (const QString& s : secrets) EXPECT_FALSE(line.contains(s)) << line.toStdString();
    // Shows that the log-in path is logged with both parts masked, not merely left out.
    EXPECT_GT(countLines(QStringLiteral("/api/Users/***/***")), 0);
}

// ---- the probe --------------------------------------------------------------------------
TEST_F(ApiTest, ProbeReturnsWorkingServersInConfiguredOrder) {
    // The servers are passed as s2, s1 on purpose. The result must follow the order of the
    // argument, which a list sorted by answer time or by name would not do reliably.
    auto both = run(LineDetect::findFastestServerApi({s2().baseUrl(), s1().baseUrl()}));
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(*both, (QStringList{s2().baseUrl(), s1().baseUrl()}));
    // The probe is plain: no authorisation header, and the fixed probe path.
    auto reqs = apiRequests(s1());
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["path"], "/api/MyWorks/102/1/0");
    EXPECT_EQ(reqs[0]["authorization"], "");

    ASSERT_TRUE(s1().refuse());
    auto one = run(LineDetect::findFastestServerApi({s1().baseUrl(), s2().baseUrl()}));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, QStringList{s2().baseUrl()});
}

TEST_F(ApiTest, ProbeWithNoWorkingServerGivesNone) {
    // The two servers fail in different ways, one by refusing the connection and one by a 500
    // status. Either must count as not working.
    ASSERT_TRUE(s1().refuse());
    ASSERT_TRUE(s2().fail(QStringLiteral("^/api/MyWorks/102/1/0$"), 500));
    EXPECT_FALSE(run(LineDetect::findFastestServerApi({s1().baseUrl(), s2().baseUrl()})).has_value());
    // An empty list gives an empty optional, not an optional holding an empty list, so callers
    // have a single form of "none" to test for.
    EXPECT_FALSE(run(LineDetect::findFastestServerApi({})).has_value());
}

TEST_F(ApiTest, ProbeStopsOnceTwoHttpsServersWork) {
    ferrolux_test::DevserverInstance s3(QStringLiteral("s3"));
    ASSERT_TRUE(s3.start());
    // s3 is trusted too, although it should not be contacted. If it were not, a probe of it would
    // fail in the handshake and leave no request, and the last check would pass for the wrong
    // reason.
    ferrolux_test::TrustOnly({&s1(), &s2(), &s3});
    auto found = run(LineDetect::findFastestServerApi({s1().baseUrl(), s2().baseUrl(), s3.baseUrl()}));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 2);
    EXPECT_TRUE(s3.requests().empty()) << "the third server was probed after two worked";
}

TEST_F(ApiTest, CheckServerGivesTheOriginOfTheAnswer) {
    auto origin = run(LineDetect::checkServer(LineDetect::probeUrl(s1().baseUrl())));
    ASSERT_TRUE(origin.has_value());
    // The value wanted is the origin alone, so the probe's path must be gone from it.
    EXPECT_EQ(*origin, s1().urlFor(QStringLiteral("api")));
}

// ---- the envelope -------------------------------------------------------------------------
TEST(VeskResultTest, ReadsEnvelopeAndWritesKeysInOrder) {
    // The input has its keys in the order data, code, msg, while the output below has msg, code,
    // data. The written order is thus fixed by toJson and not carried over from what was read.
    vesk_result r = vesk_result::fromJson(Json::parse(R"({"data":"好","code":0,"msg":"ok"})"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.msg, QStringLiteral("ok"));
    EXPECT_EQ(r.data, QStringLiteral("好"));
    EXPECT_EQ(r.toJson().dump(), R"({"msg":"ok","code":0,"data":"好"})");
    // Fields that were never set are written as null, which keeps an unset code distinct from 0.
    EXPECT_EQ(vesk_result().toJson().dump(), R"({"msg":null,"code":null,"data":null})");
}

TEST(VeskResultTest, ValueOfAnotherKindIsATypeError) {
    // Covers a wrong kind for each of the three keys, and a list in place of the object. The 0.5
    // matters because cutting it to an integer would give 0, the code that successful replies
    // carry here.
    for (const char* bad : {R"({"code":"0"})", R"({"msg":1})", R"({"data":{"a":1}})", R"({"code":0.5})", "[]"})
        EXPECT_ANY_THROW(vesk_result::fromJson(Json::parse(bad))) << bad;
}

// ---- damaged and hostile answers -----------------------------------------------------------
namespace {
// Writes a store file by hand, as a damaged disk or another version might have left it.
void writeStoreFile(const QString& key, const QByteArray& header, const QByteArray& body) {
    // ASSERT_TRUE can be used here because the function returns void. The file is closed when f
    // goes out of scope, so the content is complete before the caller sends its request.
    QFile f(ApiCacheService::instance().store()->fileOf(key));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The layout is a fixed first line, one line with the JSON header, then the raw body. The
    // first line must be right, or the file would be refused before its header is looked at.
    f.write("FLXAPICACHE1\n" + header + "\n" + body);
}

// A depth of 3 gives "[[[]]]": the innermost array is empty, and the text is twice as long as the
// depth.
QByteArray nestedArrays(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }
}  // namespace

struct HeaderCase {
    const char* name;
    const char* header;  // NOW: the current time in milliseconds
};
class DamagedStoreHeader : public NetworkTest, public ::testing::WithParamInterface<HeaderCase> {};

// A header of another shape is a miss: the request goes to the network, and the damaged file is
// replaced by the fresh answer.
TEST_P(DamagedStoreHeader, IsAMissAndTheEntryIsReplaced) {
    const Resource r(QStringLiteral("/api/MyWorks/1/3/0"));
    const QString key = ApiCacheService::keyFor(Api::buildUrl(s1().baseUrl(), r.path), QString());
    // The current time is filled in so that the entry is not refused for its age. The body is
    // valid JSON as well, which leaves the header's shape as the only reason for a miss.
    const QByteArray now = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    writeStoreFile(key, QByteArray(GetParam().header).replace("NOW", now), R"({"code":0,"msg":"from the damaged file","data":[]})");
    // The answer is copied out of the shared value in this statement, before the temporary pointer
    // that holds it is released.
    Json reply = *run(Api().get(r));
    EXPECT_EQ(reply["code"], 0);
    EXPECT_NE(reply["msg"], "from the damaged file");
    EXPECT_EQ(apiRequests(s1()).size(), 1u);
    auto stored = ApiCacheService::instance().store()->get(key, 3600);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->body.contains("from the damaged file"));
}

// These names become part of the test names, so they must be unique and made of letters and
// digits. With a time of 1700000000000, FractionalTime reads 1700000000000.5 and AList becomes
// [1700000000000,200].
INSTANTIATE_TEST_SUITE_P(
    Headers, DamagedStoreHeader,
    ::testing::Values(HeaderCase{"TimeAsText", R"({"storedAt":"NOW","status":200,"contentType":"application/json"})"},
                      HeaderCase{"StatusAsText", R"({"storedAt":NOW,"status":"200","contentType":"application/json"})"},
                      HeaderCase{"ContentTypeAsNumber", R"({"storedAt":NOW,"status":200,"contentType":7})"},
                      HeaderCase{"FractionalTime", R"({"storedAt":NOW.5,"status":200,"contentType":"application/json"})"},
                      HeaderCase{"NullTime", R"({"storedAt":null})"}, HeaderCase{"AList", R"([NOW,200])"},
                      HeaderCase{"AText", R"("NOW")"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored answer nested 200,000 deep is refused when read (it would overflow the stack where it
// is copied): the request goes to the network and the entry is replaced, instead of crashing at
// every start while the answer is kept.
TEST_F(ApiTest, DeeplyNestedStoredAnswerIsRefusedAndReplaced) {
    const Resource r(QStringLiteral("/api/MyWorks/1/3/0"));
    const QString key = ApiCacheService::keyFor(Api::buildUrl(s1().baseUrl(), r.path), QString());
    writeStoreFile(key,
                   R"({"storedAt":)" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) +
                       R"(,"status":200,"contentType":"application/json"})",
                   nestedArrays(200000));
    Json reply = *run(Api().get(r));
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(apiRequests(s1()).size(), 1u);
    auto stored = ApiCacheService::instance().store()->get(key, 3600);
    ASSERT_TRUE(stored.has_value());
    // The nested answer (400,000 bytes of brackets) was replaced by the server's list.
    EXPECT_FALSE(stored->body.startsWith("[["));
    EXPECT_TRUE(stored->body.contains("\"code\":0"));
}

// A server answering with a reply nested deeper than the limit has failed: the next server is
// asked and the reply is not stored.
TEST_F(ApiTest, DeeplyNestedReplyCountsAsAFailedServer) {
    Json deep = Json::array();
    // Each pass wraps the value in one more array, so 1,000 passes around the first empty array
    // give 1,001 levels, well past the limit of 256. Moving the value avoids copying the whole
    // nest at each step.
    for (int i = 0; i < 1000; ++i) deep = Json::array({std::move(deep)});
    // The status is 200, so the reply can be rejected only for its nesting and not as an HTTP
    // error.
    ASSERT_TRUE(s1().failWithBody(QStringLiteral("^/api/MyWorks/1/"), 200, deep));
    Json reply = run(Api().getServerFirst(Resource(QStringLiteral("/api/MyWorks/1/3/0"))));
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(apiRequests(s2()).size(), 1u);
    EXPECT_EQ(countLines(QStringLiteral("Failed to connect to ") + s1().baseUrl()), 1);
    // At least one line is asked for, not exactly one, because the reason may be logged in more
    // than one place.
    EXPECT_GE(countLines(QStringLiteral("nested deeper than 256 levels")), 1);
}

struct NestingCase {
    const char* name;
    QByteArray body;
    bool decoded;
};

class ReplyNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(ReplyNesting, RepliesNestedDeeperThanTheLimitAreRefused) {
    // Calls the decoder directly, without a server or a store, so the exact boundary can be
    // tested.
    const auto value = Api::decodeBody("application/json", GetParam().body);
    EXPECT_EQ(value.has_value(), GetParam().decoded);
}

// 256 levels pass and 257 do not. BracketsInsideStrings is one level deep: its brackets are text,
// and the escaped quote does not end the string. ManyShallowSiblings has 50,001 inner arrays but a
// depth of 2, so closing brackets must lower the count. DeepTextReply is not JSON, and is refused
// all the same.
INSTANTIATE_TEST_SUITE_P(
    Depths, ReplyNesting,
    ::testing::Values(NestingCase{"AtTheLimit", nestedArrays(256), true},
                      NestingCase{"OneBeyond", nestedArrays(257), false},
                      NestingCase{"ObjectsBeyond", QByteArray(300, '{').replace("{", R"({"a":)") + "1" + QByteArray(300, '}'), false},
                      NestingCase{"HugelyDeep", nestedArrays(200000), false},
                      NestingCase{"BracketsInsideStrings", R"({"t":")" + QByteArray(5000, '[') + R"(\"[["})", true},
                      NestingCase{"DeepTextReply", "text " + nestedArrays(300), false},
                      NestingCase{"ManyShallowSiblings", "[" + QByteArray("[1],").repeated(50000) + "[1]]", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the store's decoded answers -----------------------------------------------------------
namespace {
// The default time is evaluated at each call, so an answer made without one is always fresh.
StoredAnswer jsonAnswer(const QByteArray& body, const QDateTime& storedAt = QDateTime::currentDateTimeUtc()) {
    return {200, "application/json", body, storedAt};
}
}  // namespace

// A store of its own in a scratch folder, with a decoder that counts its decodings.
class SharedStoreValues : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir because its path comes from there. Members are destroyed in reverse
    // order, so the store is gone before the scratch folder is removed.
    ResponseStore store{dir.path() + QStringLiteral("/store")};
    int decodings = 0;
    // The count goes up before decoding, so refused answers are counted too. The lambda holds
    // this, which is valid because the fixture outlives each lookup made by its tests.
    const ResponseStore::Decoder decode = [this](const StoredAnswer& a) {
        ++decodings;
        return Api::decodeBody(a.contentType, a.body);
    };
    const QString key = QStringLiteral("k");
};

TEST_F(SharedStoreValues, HitsShareTheValueDecodedAtTheFirstHit) {
    // An answer read from its file, and one kept in memory while its file is being written.
    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground ? "kept while written" : "read from the file");
        // Both rounds use the same key, so the entry and the count of the first round must go
        // before the second starts.
        store.clear();
        decodings = 0;
        const StoredAnswer answer = jsonAnswer(R"({"code":0,"data":[1,2,3]})");
        if (inBackground)
            store.putInBackground(key, answer);
        else
            ASSERT_TRUE(store.put(key, answer));
        const auto first = store.getDecoded(key, 3600, decode);
        const auto second = store.getDecoded(key, 3600, decode);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first.get(), second.get());
        // Two lookups but one decoding: the second got the kept value instead of an equal one
        // decoded again.
        EXPECT_EQ(decodings, 1);
        EXPECT_EQ(*first, Json::parse(R"({"code":0,"data":[1,2,3]})"));
    }
}

TEST_F(SharedStoreValues, ANewerAnswerLeavesAHeldValueAsItWas) {
    const std::pair<const char*, std::function<void(ResponseStore&, const QString&, const StoredAnswer&)>> ways[] = {
        {"written at once", [](ResponseStore& s, const QString& k, const StoredAnswer& a) { ASSERT_TRUE(s.put(k, a)); }},
        {"written in the background", [](ResponseStore& s, const QString& k, const StoredAnswer& a) { s.putInBackground(k, a); }},
    };
    for (const auto& [name, replace] : ways) {
        SCOPED_TRACE(name);
        // Starts each round with the old value again, since the round before left {"n":2} under
        // the same key.
        ASSERT_TRUE(store.put(key, jsonAnswer(R"({"n":1,"items":["a","b"]})")));
        const auto held = store.getDecoded(key, 3600, decode);
        ASSERT_NE(held, nullptr);
        replace(store, key, jsonAnswer(R"({"n":2})"));
        store.waitForWrites();  // the replaced entry is let go on the writer thread
        const auto served = store.getDecoded(key, 3600, decode);
        ASSERT_NE(served, nullptr);
        EXPECT_EQ(*served, Json::parse(R"({"n":2})"));
        EXPECT_EQ(*held, Json::parse(R"({"n":1,"items":["a","b"]})"));
    }
}

// A value kept in memory is served only while the stored answer would be: not past the age
// limit, not after its file went, not after the store was emptied. A holder keeps its value.
TEST_F(SharedStoreValues, AValueKeptInMemoryIsNotServedPastItsEntry) {
    struct Case {
        const char* name;
        std::function<void(ResponseStore&, const QString&)> meanwhile;
        qint64 maxAgeSeconds;  // of the lookup after `meanwhile`
    };
    const Case cases[] = {
        {"older than the limit", [](ResponseStore&, const QString&) {}, 60},
        {"file deleted from outside", [](ResponseStore& s, const QString& k) { ASSERT_TRUE(QFile::remove(s.fileOf(k))); }, 3600},
        {"store emptied", [](ResponseStore& s, const QString&) { s.clear(); }, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry is 120 seconds old, so the same entry passes the first lookup with its limit
        // of 3,600 seconds and fails a later one with a limit of 60. That lets the first case need
        // no action in between.
        ASSERT_TRUE(store.put(key, jsonAnswer(R"({"code":0})", QDateTime::currentDateTimeUtc().addSecs(-120))));
        const auto held = store.getDecoded(key, 3600, decode);
        ASSERT_NE(held, nullptr);
        c.meanwhile(store, key);
        EXPECT_EQ(store.getDecoded(key, c.maxAgeSeconds, decode), nullptr);
        // The miss is lasting: the entry is gone, not just passed over once.
        EXPECT_EQ(store.getDecoded(key, 3600, decode), nullptr);
        // For the entry that was too old, this shows that the lookup itself deleted the file, as
        // nothing else in that case touches it.
        EXPECT_FALSE(QFile::exists(store.fileOf(key)));
        EXPECT_EQ(*held, Json::parse(R"({"code":0})"));
    }
}

TEST_F(SharedStoreValues, AnAnswerTheDecoderRefusesIsRemoved) {
    // 300 levels are past the decoder's limit of 256, while the text is still well-formed JSON, so
    // the nesting alone causes the refusal.
    const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground ? "kept while written" : "read from the file");
        if (inBackground)
            store.putInBackground(key, jsonAnswer(deep));
        else
            ASSERT_TRUE(store.put(key, jsonAnswer(deep)));
        EXPECT_EQ(store.getDecoded(key, 3600, decode), nullptr);
        // A write still in the queue could create the file after the check, so the queue has to be
        // empty before the file's absence means anything.
        store.waitForWrites();
        EXPECT_FALSE(QFile::exists(store.fileOf(key)));
        // The plain lookup does not use the decoder, so a miss here shows that the entry itself is
        // gone and was not merely refused again.
        EXPECT_FALSE(store.get(key, 3600).has_value());
    }
}

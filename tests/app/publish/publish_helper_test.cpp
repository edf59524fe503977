// Publishing through the shared helper against a devserver: what the form holds, the three
// outcomes with their messages, and when the server's new user id becomes the stored user.
#include <gtest/gtest.h>

#include <QDateTime>
#include <map>
#include <memory>

#include "config/app_config.h"
#include "models/main/user_info.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "support/one_server.h"
#include "support/test_env.h"
#include "tools/publish_helper.h"
#include "tools/user_tools.h"

namespace {

using Json = nlohmann::ordered_json;

// Replaces the whole stored user, so a call with only an id also drops any name stored by an
// earlier test.
void storeUser(std::optional<qint64> id, std::optional<QString> name = {}) {
    UserInfo user;
    user.id = id;
    user.name = name;
    UserTools::instance()->setUserData(user);
}

// One devserver serves the whole suite and its request log is shared. SetUp leaves the stored user
// as it was, so a test that depends on the user has to set it first.
class PublishHelperTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ferrolux_test::StartAppWithServer(_server, QStringLiteral("pub1")); }

protected:
    void SetUp() override {
        ferrolux_test::UseOnlyServer(*_server);
        // Puts an empty message in place of the last toast, so that a currentToast() check can't
        // be met by text from an earlier test.
        platform::DialogService::instance().toast(QString());
    }

    std::map<std::string, std::string> lastForm() {
        std::map<std::string, std::string> parts;
        for (const auto& r : _server->requests())
            if (r.value("method", "") == "POST" && r.value("path", "") == "/api/PublishWork") {
                // Without this, a field sent only by an earlier publish would still show in the
                // result.
                parts.clear();
                for (auto& p : r["parts"]) parts[p["name"]] = p.value("text", std::string("<file>"));
            }
        return parts;
    }

    // Static because SetUpTestSuite, which fills it, runs without a fixture object.
    static inline std::unique_ptr<ferrolux_test::DevserverInstance> _server;
};

TEST_F(PublishHelperTest, CommonFieldsAndCategoryReachTheServer) {
    storeUser(7, QStringLiteral("pupil7"));
    // A fixed time makes CreateTime comparable. The single digits 7, 8 and 9 also show the zero
    // padding: 07:08:09.
    ApiPublishWorkBody body = PublishHelper::commonBody(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    body.wenAn = QStringLiteral("春天来了");
    PublishHelper::setCategory(body, {QStringLiteral("一年级"), QStringLiteral("语文"), QStringLiteral("有声课本")});
    int announced = 0;
    QObject owner;
    // Adding the comparison counts only events whose text is publishSuccess; others add 0.
    AppConfig::eventBus()->on(&owner, [&](const QVariant& e) { announced += e.toString() == QStringLiteral("publishSuccess"); });

    const PublishHelper::Result result = QCoro::waitFor(PublishHelper::publish(body, QString()));
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("发布成功"));
    // The announcement may arrive through the event loop after publish has returned, so it is
    // waited for.
    EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return announced == 1; }));
    // Comparing whole maps makes an extra or missing field fail too. Empty fields are still sent,
    // and the last of the three category names appears twice: alone in PhotoCat and joined with
    // commas in MyWorkCategory.
    EXPECT_EQ(lastForm(), (std::map<std::string, std::string>{{"UserId", "7"},
                                                              {"WenAn", "春天来了"},
                                                              {"Status", "10"},
                                                              {"UserName", "pupil7"},
                                                              {"CreateTime", "2024-03-05 07:08:09"},
                                                              {"WenAnCat", ""},
                                                              {"PhotoCat", "有声课本"},
                                                              {"Title", ""},
                                                              {"MyWorkCategory", "一年级,语文,有声课本"}}));
}

TEST_F(PublishHelperTest, NoStoredUserSendsNoUserIdAndADashName) {
    UserTools::instance()->setUserData(UserInfo());
    ApiPublishWorkBody body = PublishHelper::commonBody();
    // Either no id or one of 0 and below counts as no user here; has_value() is tested first so
    // that an empty optional isn't read.
    EXPECT_FALSE(body.userId.has_value() && *body.userId > 0);
    EXPECT_EQ(body.userName, QStringLiteral("-"));
}

TEST_F(PublishHelperTest, RefusalsAndFailuresShowTheirMessageAndAnnounceNothing) {
    storeUser(7);
    // The status is 200 in each case, so the refusal has to come from the body: a nonzero code, or
    // a code that is the text "0" instead of a number. An absent or empty msg falls back to the
    // general message.
    struct Case {
        const char* name;
        int status;
        Json body;
        PublishHelper::Outcome outcome;
        QString toast;
    } cases[] = {
        {"server message", 200, Json{{"code", 3}, {"msg", "内容不合规"}, {"data", nullptr}}, PublishHelper::Outcome::refused,
         QStringLiteral("内容不合规")},
        {"no message", 200, Json{{"code", 5}, {"data", nullptr}}, PublishHelper::Outcome::refused, QStringLiteral("发布失败")},
        {"code as text", 200, Json{{"code", "0"}, {"msg", ""}}, PublishHelper::Outcome::refused, QStringLiteral("发布失败")},
    };
    for (const Case& c : cases) {
        // Removes the previous case's answer, which matches the same path.
        ASSERT_TRUE(_server->clearFaults());
        ASSERT_TRUE(_server->failWithBody(QStringLiteral("^/api/PublishWork$"), c.status, c.body));
        int announced = 0;
        QObject owner;
        // Counts every event whatever its text, which is stricter than looking for publishSuccess.
        AppConfig::eventBus()->on(&owner, [&](const QVariant&) { ++announced; });
        ApiPublishWorkBody body = PublishHelper::commonBody();
        const PublishHelper::Result result = QCoro::waitFor(PublishHelper::publish(body, QString()));
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.message, c.toast) << c.name;
        EXPECT_EQ(platform::DialogService::instance().currentToast(), c.toast) << c.name;
        // Delivers events still queued, since an announcement posted late would otherwise be
        // missed by the check for 0.
        QCoreApplication::processEvents();
        EXPECT_EQ(announced, 0) << c.name;
    }
    // Every server failing: a failure, not a success.
    ASSERT_TRUE(_server->clearFaults());
    ASSERT_TRUE(_server->fail(QStringLiteral("^/api/PublishWork"), 500));
    const PublishHelper::Result failed = QCoro::waitFor(PublishHelper::publish(PublishHelper::commonBody(), QString()));
    EXPECT_FALSE(failed.ok());
    // Only the start is compared, which leaves room for details after it.
    EXPECT_TRUE(platform::DialogService::instance().currentToast().startsWith(QStringLiteral("发布失败")));
}

// Calls adoptIdentity directly with made-up replies, so no request is sent. The reply's id is
// taken when the work was sent without a user (none or 0), no user is stored by then, and the id
// is a whole number above 0. For example, with user 9 stored meanwhile, a reply of 44 leaves 9.
TEST_F(PublishHelperTest, IdentityIsAdoptedOnlyForAWorkSentWithoutUser) {
    struct Case {
        const char* name;
        std::optional<qint64> sentAs;    // the body's user id
        std::optional<qint64> storedNow; // the stored user when the reply arrives
        // Held as Json so that text, a fraction and null can stand where a number belongs.
        Json replyUserId;
        std::optional<qint64> expectStored;
    } cases[] = {
        {"sent without user", std::nullopt, std::nullopt, 41, 41},
        {"sent as user 0", 0, std::nullopt, 42, 42},
        {"sent with a user", 7, 7, 43, 7},
        {"logged in meanwhile", std::nullopt, 9, 44, 9},
        {"id zero", std::nullopt, std::nullopt, 0, std::nullopt},
        {"negative id", std::nullopt, std::nullopt, -3, std::nullopt},
        {"id as text", std::nullopt, std::nullopt, "45", std::nullopt},
        {"fractional id", std::nullopt, std::nullopt, 4.5, std::nullopt},
        {"no id", std::nullopt, std::nullopt, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // The user is set anew for each case, because an id adopted by the case before, such as
        // 41, would otherwise count as stored.
        if (c.storedNow)
            storeUser(c.storedNow);
        else
            UserTools::instance()->setUserData(UserInfo());
        ApiPublishWorkBody sent;
        sent.userId = c.sentAs;
        const Json reply{{"code", 0}, {"msg", ""}, {"data", {{"id", 500}, {"userId", c.replyUserId}}}};
        PublishHelper::adoptIdentity(sent, reply);
        const std::optional<UserInfo> stored = UserTools::instance()->getUserData();
        const std::optional<qint64> id = stored ? stored->id : std::nullopt;
        // No stored user, a user without an id and id 0 all compare as 0.
        EXPECT_EQ(id.value_or(0), c.expectStored.value_or(0)) << c.name;
    }
}

// Runs the same adoption through a real publish: the id in the server's reply must be the one
// stored afterwards. userId() returns text, hence the conversion before comparing.
TEST_F(PublishHelperTest, FirstPublishWithoutUserStoresTheNewAccount) {
    UserTools::instance()->setUserData(UserInfo());
    const PublishHelper::Result result = QCoro::waitFor(PublishHelper::publish(PublishHelper::commonBody(), QString()));
    ASSERT_TRUE(result.ok());
    const qint64 created = result.reply["data"]["userId"].get<qint64>();
    EXPECT_GT(created, 0);
    EXPECT_EQ(UserTools::instance()->userId(), QString::number(created));
}

}  // namespace

/*
 * Keeps two local servers running for the whole suite and puts them and the app back to a known
 * state before each test. The suite setup starts the servers once; SetUp then resets them, makes
 * the first one current, empties the API cache and clears the user. The helpers for requests and
 * answers work on the first server alone: one filters its request log, the other posts an override
 * to its admin path, so both need the suite setup to have run.
 */
#include "stores_fixture.h"

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "models/main/user_info.h"
#include "network/base/http_client.h"
#include "services/api_cache_service.h"
#include "support/app_services.h"
#include "tools/user_tools.h"

std::unique_ptr<ferrolux_test::DevserverInstance> StoresTest::_s1;
std::unique_ptr<ferrolux_test::DevserverInstance> StoresTest::_s2;

void StoresTest::SetUpTestSuite() {
    // The pointers are static, so a second suite built on this fixture finds the servers running
    // and reuses them.
    if (!_s1) {
        _s1 = std::make_unique<ferrolux_test::DevserverInstance>(QStringLiteral("s1"));
        _s2 = std::make_unique<ferrolux_test::DevserverInstance>(QStringLiteral("s2"));
        ASSERT_TRUE(_s1->start());
        ASSERT_TRUE(_s2->start());
    }
    ferrolux_test::StartAppServices();
}

void StoresTest::SetUp() {
    ferrolux_test::TrustOnly({_s1.get(), _s2.get()});
    ASSERT_TRUE(_s1->reset());
    ASSERT_TRUE(_s2->reset());
    AppConfig::avaliableServers() = QStringList{_s1->baseUrl(), _s2->baseUrl()};
    AppConfig::currentServer() = _s1->baseUrl();
    DeploySettings::set(QStringLiteral("fallbackBearerToken"), "b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64");
    QCoro::waitFor(ApiCacheService::clearAll());
    logOut();
    UserTools* user = UserTools::instance();
    user->setPublishGradeId(0);
    for (const char* grade : {"0", "1", "11", "999"}) user->setSelectSubjectIdList(QString(), QString::fromLatin1(grade));
}

std::vector<nlohmann::json> StoresTest::apiRequests(const std::string& method, const std::string& prefix) {
    std::vector<nlohmann::json> out;
    for (auto& e : _s1->requests())
        if (e.value("label", "") == "api" && e.value("method", "") == method &&
            e.value("decodedPath", "").rfind(prefix, 0) == 0)
            out.push_back(e);
    return out;
}

void StoresTest::answer(const QString& pathRegex, const nlohmann::ordered_json& body, int times) {
    nlohmann::ordered_json fault = {{"path", pathRegex.toStdString()}, {"kind", "status"}, {"status", 200},
                                    {"body", body}, {"host", "*"}};
    // A negative count leaves the field out; 0 is still sent as a count.
    if (times >= 0) fault["times"] = times;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(_s1->baseUrl() + QStringLiteral("/__admin/fault"));
    request.setHeader("Content-Type", "application/json");
    request.body = fault;
    const HttpResponse response = QCoro::waitFor(HttpClient::send(request));
    ASSERT_TRUE(response.ok()) << response.status << " " << response.error.toStdString();
}

void StoresTest::logIn(qint64 id) {
    UserInfo u;
    u.id = id;
    u.name = QStringLiteral("user%1").arg(id);
    UserTools::instance()->setUserData(u);
}

void StoresTest::logOut() { QCoro::waitFor(UserTools::instance()->delectUserData()); }

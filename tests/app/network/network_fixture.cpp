#include "network_fixture.h"

#include <QMutex>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "models/main/user_info.h"
#include "platform/dialog/dialog_service.h"
#include "services/api_cache_service.h"
#include "support/app_services.h"
#include "tools/user_tools.h"

namespace network_test {

namespace {
QtMessageHandler g_previous = nullptr;
QMutex g_logMutex;

void capture(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    {
        QMutexLocker lock(&g_logMutex);
        capturedLog().append(msg);
    }
    if (qEnvironmentVariableIsSet("NETWORK_TEST_VERBOSE") && g_previous) g_previous(type, ctx, msg);
}
}  // namespace

QStringList& capturedLog() {
    static QStringList lines;
    return lines;
}

int countLines(const QString& needle) {
    int n = 0;
    for (const QString& l : capturedLog()) n += l.contains(needle) ? 1 : 0;
    return n;
}

std::unique_ptr<ferrolux_test::DevserverInstance> NetworkTest::_s1;
std::unique_ptr<ferrolux_test::DevserverInstance> NetworkTest::_s2;

void NetworkTest::SetUpTestSuite() {
    if (!_s1) {
        _s1 = std::make_unique<ferrolux_test::DevserverInstance>(QStringLiteral("s1"));
        _s2 = std::make_unique<ferrolux_test::DevserverInstance>(QStringLiteral("s2"));
        ASSERT_TRUE(_s1->start());
        ASSERT_TRUE(_s2->start());
    }
    if (!g_previous) g_previous = qInstallMessageHandler(capture);
    // A window for toasts to show on (currentToast() reads the shown toast).
    ferrolux_test::StartAppServices();
}

void NetworkTest::TearDownTestSuite() {}

void NetworkTest::SetUp() {
    ASSERT_TRUE(_s1 && _s1->isRunning() && _s2 && _s2->isRunning());
    ferrolux_test::TrustOnly({_s1.get(), _s2.get()});
    _s1->accept();
    ASSERT_TRUE(_s1->reset());
    ASSERT_TRUE(_s2->reset());
    AppConfig::avaliableServers() = QStringList{_s1->baseUrl(), _s2->baseUrl()};
    AppConfig::localLang = veskLang::zh;
    DeploySettings::set(QStringLiteral("fallbackBearerToken"), "b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64");
    QCoro::waitFor(ApiCacheService::clearAll());
    logOut();
    platform::DialogService::instance().toast(QString(), 1);  // no toast left from before
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
    capturedLog().clear();
}

void NetworkTest::TearDown() { _s1->accept(); }

std::vector<nlohmann::json> NetworkTest::apiRequests(ferrolux_test::DevserverInstance& s) {
    std::vector<nlohmann::json> out;
    for (auto& e : s.requests())
        if (e.value("label", "") == "api") out.push_back(e);
    return out;
}

void NetworkTest::logIn(qint64 id, const QString& token, const QString& userLang) {
    UserInfo u;
    u.id = id;
    u.name = QStringLiteral("user%1").arg(id);
    if (!userLang.isEmpty()) u.userLang = userLang;
    UserTools::instance()->setUserData(u);
    QCoro::waitFor(UserTools::instance()->setUserToken(token));
}

void NetworkTest::logOut() { QCoro::waitFor(UserTools::instance()->delectUserData()); }

}  // namespace network_test

/*
 * Gives the home tests a known start and takes it down again. One devserver is shared by the
 * suites derived from the fixture and reset before each test, while the settings, cache, user,
 * preferences and navigator are set up anew. What a test causes is read back from the server's
 * request list and from the link texts the observer collects. TearDown has to clear the observer
 * and the global navigator, since both refer to objects that end with the test.
 */
#include "home_fixture.h"

#include <QDir>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "generated/l10n.h"
#include "models/main/user_info.h"
#include "platform/dialog/dialog_service.h"
#include "platform/prefs/preferences.h"
#include "services/api_cache_service.h"
#include "support/app_services.h"
#include "tools/onboarding_tools.h"
#include "tools/user_tools.h"
#include "view/home/home_links.h"

std::unique_ptr<ferrolux_test::DevserverInstance> HomeTest::_server;

void HomeTest::SetUpTestSuite() {
    // googletest runs this once for each derived suite and the static server outlives them, so a
    // later suite finds it already there.
    if (!_server) {
        _server = std::make_unique<ferrolux_test::DevserverInstance>(QStringLiteral("h1"));
        ASSERT_TRUE(_server->start());
    }
    ferrolux_test::StartAppServices();
    S::loadName(QStringLiteral("zh_CN"));
}

void HomeTest::SetUp() {
    ferrolux_test::TrustOnly({_server.get()});
    ASSERT_TRUE(_server->reset());
    AppConfig::avaliableServers() = QStringList{_server->baseUrl()};
    AppConfig::currentServer() = _server->baseUrl();
    AppConfig::tabletMode = true;
    AppConfig::isChinaTimezone = false;
    DeploySettings::set(QStringLiteral("fallbackBearerToken"), "b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64");
    QCoro::waitFor(ApiCacheService::clearAll());
    logOut();
    platform::Preferences* prefs = platform::Preferences::shared();
    prefs->remove(QStringList{UserTools::kSubjectListKey, UserTools::kGradeIdKey, UserTools::kSubjectIdKey,
                              UserTools::kLaunchCountKey, UserTools::kBlackListKey, OnboardingTools::kStepKey, OnboardingTools::kGoalsKey,
                              OnboardingTools::kSubjectsKey, QStringLiteral("selected_grade"),
                              QStringLiteral("grade_selection_completed")});
    _navigator = std::make_unique<platform::Navigator>();
    _navigator->resize(1280, 720);
    _navigator->show();
    platform::Navigator::setGlobal(_navigator.get());
    platform::DialogService::instance().install(_navigator.get());
    _links.clear();
    HomeLinks::observer() = [this](const QString& link, const QStringList& args) {
        _links << link + QLatin1Char('(') + args.join(QLatin1Char('|')) + QLatin1Char(')');
    };
}

void HomeTest::TearDown() {
    HomeLinks::observer() = {};
    // dismiss returns false once no dialog is left. The dialogs have to go while the navigator the
    // service was installed on still exists.
    while (platform::DialogService::instance().dismiss()) {
    }
    platform::Navigator::setGlobal(nullptr);
    _navigator.reset();
}

std::vector<nlohmann::json> HomeTest::apiRequests(const std::string& method, const std::string& prefix) {
    std::vector<nlohmann::json> out;
    // rfind with position 0 is a starts-with test. The defaults make a request without one of the
    // fields count as having an empty one instead of throwing.
    for (auto& e : _server->requests())
        if (e.value("label", "") == "api" && e.value("method", "") == method &&
            e.value("decodedPath", "").rfind(prefix, 0) == 0)
            out.push_back(e);
    return out;
}

void HomeTest::logIn(qint64 id, qint64 role) {
    UserInfo u;
    u.id = id;
    u.role = role;
    u.name = QStringLiteral("user%1").arg(id);
    UserTools::instance()->setUserData(u);
}

void HomeTest::logOut() { QCoro::waitFor(UserTools::instance()->delectUserData()); }

void HomeTest::saveShot(QWidget* widget, const char* name) {
    const QString dir = qEnvironmentVariable("FERROLUX_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name));
}

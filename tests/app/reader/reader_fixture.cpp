/*
 * Runs the reader's tests against two local servers that live as long as the process and are reset
 * before each test. The suite set-up starts them along with the app's services; SetUp then points
 * the app at them and clears the cache, the login and the last toast. The helpers look at the
 * first server from both ends: what the app sent to it, and what it now holds. Coroutines are
 * waited for, so a helper returns with its work finished. ShotWindow stands apart and lends the
 * dialog service a window for as long as it lives.
 */
#include "reader_fixture.h"

#include <QTest>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "generated/l10n.h"
#include "models/main/user_info.h"
#include "network/base/api.h"
#include "network/base/http_client.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/navigator/navigator.h"
#include "services/api_cache_service.h"
#include "support/app_services.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "utils/sp_util.h"

std::unique_ptr<ferrolux_test::DevserverInstance> ReaderTest::_s1;
std::unique_ptr<ferrolux_test::DevserverInstance> ReaderTest::_s2;

void ReaderTest::SetUpTestSuite() {
    // Each suite built on this fixture comes through here, but only the first one starts the
    // servers; later ones reuse them.
    if (!_s1) {
        _s1 = std::make_unique<ferrolux_test::DevserverInstance>(QStringLiteral("s1"));
        _s2 = std::make_unique<ferrolux_test::DevserverInstance>(QStringLiteral("s2"));
        ASSERT_TRUE(_s1->start());
        ASSERT_TRUE(_s2->start());
    }
    ferrolux_test::StartAppServices();
    QCoro::waitFor(SPUtil::perInit());
    S::loadName(QStringLiteral("zh_CN"));  // the interface texts, as at start-up
}

void ReaderTest::SetUp() {
    ferrolux_test::TrustOnly({_s1.get(), _s2.get()});
    ASSERT_TRUE(_s1->reset());
    ASSERT_TRUE(_s2->reset());
    AppConfig::avaliableServers() = QStringList{_s1->baseUrl(), _s2->baseUrl()};
    AppConfig::apiServerList() = QStringList{_s1->baseUrl(), _s2->baseUrl()};
    // The first server is the current one, which is why requests, canned answers and works are all
    // taken from it.
    AppConfig::currentServer() = _s1->baseUrl();
    AppConfig::localLang = veskLang::zh;
    AppConfig::currentCategoryId = 0;
    DeploySettings::set(QStringLiteral("fallbackBearerToken"), "b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64");
    QCoro::waitFor(ApiCacheService::clearAll());
    logOut();
    // A new fake voice for each test, shared between the test and the service registry, so a test
    // can inspect what the app spoke. TearDown takes it out of the registry.
    tts = std::make_shared<FakeTts>();
    platform::Services::provide<platform::TextToSpeech>(tts);
    // The toast belongs to a service that outlives the test. An empty one replaces the last
    // message, and the wait lets it disappear, so toast() cannot report an older test's text.
    platform::DialogService::instance().toast(QString(), 1);
    ferrolux_test::WaitUntil([] { return platform::DialogService::instance().currentToast().isEmpty(); }, 500);
}

void ReaderTest::TearDown() {
    auto& dialogs = platform::DialogService::instance();
    // The limit keeps a dialog that will not close from hanging the run.
    for (int i = 0; i < 20 && dialogs.dismiss(); ++i) {
    }
    dialogs.dismissLoading();
    platform::Services::remove<platform::TextToSpeech>();
}

std::vector<nlohmann::json> ReaderTest::apiRequests(const std::string& method, const std::string& prefix) {
    std::vector<nlohmann::json> out;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that does not scan the rest of the path.
    for (auto& e : _s1->requests())
        if (e.value("label", "") == "api" && e.value("method", "") == method && e.value("decodedPath", "").rfind(prefix, 0) == 0)
            out.push_back(e);
    return out;
}

void ReaderTest::answer(const QString& pathRegex, const nlohmann::ordered_json& body, int times) {
    // Going through text turns the ordered JSON into the plain kind this call takes; the order of
    // the keys is not kept.
    ASSERT_TRUE(_s1->failWithBody(pathRegex, 200, nlohmann::json::parse(body.dump()), times));
}

void ReaderTest::logInDemo() {
    UserInfo u;
    u.id = 1;
    u.name = QStringLiteral("demo");
    u.role = 1;
    UserTools::instance()->setUserData(u);
    QCoro::waitFor(UserTools::instance()->setUserToken(QStringLiteral("tok-demo-7f3a9c21e5b84d06")));
}

void ReaderTest::logOut() { QCoro::waitFor(UserTools::instance()->delectUserData()); }

AllWork ReaderTest::serverWork(qint64 id) {
    // The works of the demo path as the server holds them (public and the demo user's own).
    HttpRequest request;
    request.url = QUrl(_s1->urlFor(QStringLiteral("api")) +
                       QStringLiteral("/api/MyWorkCategories/GetMyPlaylist?userId=1&catName=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("阅读示例,全部"))));
    const HttpResponse response = QCoro::waitFor(HttpClient::send(request));
    // With exceptions off a broken reply becomes a discarded value, which is not an object, so the
    // search below is skipped.
    const auto reply = nlohmann::ordered_json::parse(response.body.toStdString(), nullptr, false);
    if (reply.is_object() && reply["data"].is_array())
        for (const auto& w : reply["data"])
            if (w.value("id", 0LL) == id) return AllWork::from(w);
    // An unknown id gives a default work and no error, so a wrong id shows up later as an empty
    // text.
    return AllWork();
}

std::vector<AllWork> ReaderTest::demoWorks(std::initializer_list<qint64> ids) {
    std::vector<AllWork> out;
    for (qint64 id : ids) out.push_back(serverWork(id));
    return out;
}

QString ReaderTest::toast() { return platform::DialogService::instance().currentToast(); }

ShotWindow::ShotWindow(QSize size) : _window(std::make_unique<QWidget>()) {
    _window->resize(size);
    auto* layout = new QVBoxLayout(_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    _navigator = new platform::Navigator(_window.get());
    layout->addWidget(_navigator);
    _window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(_window.get()));
    // The old host must be read before the new one is installed, or the destructor would put back
    // this window itself.
    _previousHost = platform::DialogService::instance().host();
    platform::DialogService::instance().install(_window.get());
}

// The destructor's body runs before the members go, so the service has left this window by the
// time it is deleted.
ShotWindow::~ShotWindow() { platform::DialogService::instance().install(_previousHost); }

#pragma once
// Widget tests against one devserver: the instance is started once per test program, the app's
// services are set up as at start-up with the build's assets, and before each test the app
// talks to that instance only, with an empty response store. Header-only, like app_services.h.
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "platform/assets/assets.h"
#include "services/api_cache_service.h"
#include "support/app_services.h"
#include "support/devserver_instance.h"
#include "support/test_env.h"

namespace ferrolux_test {

// For SetUpTestSuite: starts `server` as `name` unless it runs.
inline void StartAppWithServer(std::unique_ptr<DevserverInstance>& server, const QString& name) {
    if (!server) {
        server = std::make_unique<DevserverInstance>(name);
        ASSERT_TRUE(server->start());
    }
    StartAppServices();
    platform::Assets::setRoot(BuildDir() + QStringLiteral("/data"));
}

// For SetUp: the app trusts and uses `server` alone; its log and faults are cleared.
inline void UseOnlyServer(DevserverInstance& server) {
    TrustOnly({&server});
    ASSERT_TRUE(server.reset());
    AppConfig::avaliableServers() = QStringList{server.baseUrl()};
    AppConfig::currentServer() = server.baseUrl();
    DeploySettings::set(QStringLiteral("fallbackBearerToken"), "b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64");
    QCoro::waitFor(ApiCacheService::clearAll());
}

}  // namespace ferrolux_test

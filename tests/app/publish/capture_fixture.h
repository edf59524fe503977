#pragma once
// A signed-in pupil (id 7) against one devserver, and a navigator with a page under the one a
// test opens, so that pages may close themselves.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "models/main/user_info.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "support/one_server.h"
#include "tools/user_tools.h"

class CaptureFixture : public ::testing::Test {
public:
    static void SetUpTestSuite() { ferrolux_test::StartAppWithServer(_server, QStringLiteral("capture")); }

protected:
    void SetUp() override {
        ferrolux_test::UseOnlyServer(*_server);
        UserInfo user;
        user.id = 7;
        UserTools::instance()->setUserData(user);
        navigator = std::make_unique<platform::Navigator>();
        navigator->resize(400, 800);
        navigator->show();
        navigator->open(new QWidget());
    }
    void TearDown() override {
        _server->clearFaults();
        while (platform::DialogService::instance().dismiss()) {
        }
        navigator.reset();
    }
    // The requests the server saw for `path`, oldest first.
    std::vector<nlohmann::json> requestsTo(const std::string& path) const {
        std::vector<nlohmann::json> out;
        for (const auto& r : _server->requests())
            if (r.value("path", "") == path) out.push_back(r);
        return out;
    }

    std::unique_ptr<platform::Navigator> navigator;
    static inline std::unique_ptr<ferrolux_test::DevserverInstance> _server;
};

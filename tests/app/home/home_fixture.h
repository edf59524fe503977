#pragma once
// The study home's tests: one devserver the app points at, a navigator the pages open in,
// clean preferences and no user before every test.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

#include "models/id_name.h"
#include "platform/navigator/navigator.h"
#include "support/devserver_instance.h"

// The ids of a list of nodes, in order (-1 for a node without one).
inline QList<qint64> ids(const QList<IdNameModel>& list) {
    QList<qint64> out;
    for (const auto& m : list) out.append(m.id.value_or(-1));
    return out;
}

class HomeTest : public ::testing::Test {
public:
    static void SetUpTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    static ferrolux_test::DevserverInstance& server() { return *_server; }
    // API requests (method, decoded path starting with `prefix`) since SetUp.
    static std::vector<nlohmann::json> apiRequests(const std::string& method, const std::string& prefix);
    static void logIn(qint64 id, qint64 role);
    static void logOut();
    // The pages the links asked for since SetUp: "<name>(<arguments joined by |>)".
    QStringList linksAsked() const { return _links; }
    platform::Navigator* navigator() const { return _navigator.get(); }
    // Saves a picture of `widget` as `name` in the folder FERROLUX_SHOT_DIR names (when set).
    static void saveShot(QWidget* widget, const char* name);

private:
    static std::unique_ptr<ferrolux_test::DevserverInstance> _server;
    std::unique_ptr<platform::Navigator> _navigator;
    QStringList _links;
};

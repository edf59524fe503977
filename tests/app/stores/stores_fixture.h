#pragma once
// Two devserver instances for the store tests, the app pointed at them, a clean user and
// clean preferences for every test.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "support/devserver_instance.h"

class StoresTest : public ::testing::Test {
public:
    static void SetUpTestSuite();

protected:
    void SetUp() override;

    static ferrolux_test::DevserverInstance& s1() { return *_s1; }
    // Requests on the API host whose decoded path starts with `prefix`, since SetUp.
    static std::vector<nlohmann::json> apiRequests(const std::string& method, const std::string& prefix);
    // Makes s1 answer requests whose path matches `pathRegex` with `body` (status 200).
    static void answer(const QString& pathRegex, const nlohmann::ordered_json& body, int times = -1);
    static void logIn(qint64 id);
    static void logOut();

    template <typename T>
    static T run(QCoro::Task<T>&& task) {
        return QCoro::waitFor(std::move(task));
    }

private:
    static std::unique_ptr<ferrolux_test::DevserverInstance> _s1, _s2;
};

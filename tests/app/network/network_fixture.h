#pragma once
// Two devserver instances (s1, s2) shared by the network tests, the app pointed at them,
// the debug log captured, and a clean response store and user for every test.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "support/devserver_instance.h"

namespace network_test {

// Lines written to the debug log since the last clear.
QStringList& capturedLog();
int countLines(const QString& needle);

// Runs `task` to its end on the event loop and returns its result. A failure is caught
// inside and rethrown here (an exception must not cross QCoro::waitFor).
template <typename T>
T run(QCoro::Task<T>&& task) {
    std::exception_ptr failure;
    auto wrapped = [](QCoro::Task<T> t, std::exception_ptr* out) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(t);
        } catch (...) {
            *out = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> result = QCoro::waitFor(wrapped(std::move(task), &failure));
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

inline void run(QCoro::Task<>&& task) {
    std::exception_ptr failure;
    auto wrapped = [](QCoro::Task<> t, std::exception_ptr* out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *out = std::current_exception();
        }
    };
    QCoro::waitFor(wrapped(std::move(task), &failure));
    if (failure) std::rethrow_exception(failure);
}

class NetworkTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    static ferrolux_test::DevserverInstance& s1() { return *_s1; }
    static ferrolux_test::DevserverInstance& s2() { return *_s2; }
    // Requests of the app-server API (host label "api") a server received since SetUp.
    static std::vector<nlohmann::json> apiRequests(ferrolux_test::DevserverInstance& s);
    // Logs in `id` with `token` (the record goes to the preferences, the token to its store).
    static void logIn(qint64 id, const QString& token, const QString& userLang = QString());
    static void logOut();

    static std::unique_ptr<ferrolux_test::DevserverInstance> _s1, _s2;
};

}  // namespace network_test

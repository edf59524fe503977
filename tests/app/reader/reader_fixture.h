#pragma once
// Two devserver instances for the reader's tests, the app pointed at them, the dialog
// service on a shown window, a fake system voice, and a clean user and preferences for
// every test.
#include <gtest/gtest.h>

#include <QSize>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/speech/fake_tts.h"
#include "models/all_work.h"
#include "support/devserver_instance.h"

class QWidget;
namespace platform {
class Navigator;
}

// A window of that size with a navigator, shown, hosting the dialogs until it goes (screens
// for a look).
class ShotWindow {
public:
    explicit ShotWindow(QSize size);
    ~ShotWindow();
    QWidget* window() const { return _window.get(); }
    platform::Navigator* navigator() const { return _navigator; }

private:
    std::unique_ptr<QWidget> _window;
    platform::Navigator* _navigator = nullptr;
    QWidget* _previousHost = nullptr;
};

class ReaderTest : public ::testing::Test {
public:
    static void SetUpTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    static ferrolux_test::DevserverInstance& s1() { return *_s1; }
    // Requests on the API host with this method whose decoded path starts with `prefix`, since SetUp.
    static std::vector<nlohmann::json> apiRequests(const std::string& method, const std::string& prefix);
    // Makes s1 answer requests whose path matches `pathRegex` with `body` (status 200).
    static void answer(const QString& pathRegex, const nlohmann::ordered_json& body, int times = -1);
    // Logs in the demo user 1 with its token (the bearer that owns the demo works of user 1).
    static void logInDemo();
    static void logOut();
    // A demo work as the server holds it now.
    static AllWork serverWork(qint64 id);
    static std::vector<AllWork> demoWorks(std::initializer_list<qint64> ids);
    static QString toast();

    template <typename T>
    static T run(QCoro::Task<T>&& task) {
        return QCoro::waitFor(std::move(task));
    }
    static void run(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

    std::shared_ptr<FakeTts> tts;

private:
    static std::unique_ptr<ferrolux_test::DevserverInstance> _s1, _s2;
};

#pragma once
// Shared set-up of the tutor tests: one devserver for the suite with the app server list, the
// outside hosts and the service keys pointed at it, a fake sound output, the Chinese texts,
// and helpers to drive a chat page and read what reached the server.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/speech/fake_playback.h"
#include "support/devserver_instance.h"

class AiChatPage;

namespace tutor_test {

ferrolux_test::DevserverInstance* server();

// Makes every chat or vision attempt on every channel fail ("code", "empty") or succeed again.
void failAllChannels(const char* endpoint, const char* mode);
void resetChannelFailures();

// Bodies of the requests to `path` on the label "api" after `since`, in order.
std::vector<nlohmann::json> bodiesTo(const QString& path, long since);

// The texts of the messages, newest first.
QStringList texts(const AiChatPage& page);

class TutorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Sends a typed question and waits until no answer is pending.
    void ask(AiChatPage& page, const QString& text);
    bool waitIdle(AiChatPage& page, int timeoutMs = 20000);

    std::shared_ptr<FakePlayback> playback;
    long since = 0;
};

}  // namespace tutor_test

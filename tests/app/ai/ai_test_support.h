#pragma once
// Shared set-up of the AI tests: one devserver for the suite, the app's outside-service
// hosts and keys pointed at its fakes, and a capture of everything the app logs.
#include <QStringList>
#include <QtGlobal>
#include <memory>

#include <qcoro/qcorotask.h>

#include "support/devserver_instance.h"
#include "support/log_capture.h"

namespace ai_test {

// The development credentials the devserver's fakes accept.
inline const char* kAccessKeyId = "dev-ali-access-key-id";
inline const char* kAccessKeySecret = "dev-ali-access-key-secret";
inline const char* kQianWenKey = "dev-qianwen-key";
inline const char* kOpenAiKey = "dev-openai-key";
inline const char* kYoudaoTransId = "dev-youdao-app-id";
inline const char* kYoudaoTransSecret = "dev-youdao-app-key";
inline const char* kYoudaoOcrId = "dev-youdao-ocr-id";
inline const char* kYoudaoOcrSecret = "dev-youdao-ocr-key";

// Starts the shared devserver (once) and points every outside host, the app server list and
// the service keys at it. False when the devserver cannot start.
bool startServer();
ferrolux_test::DevserverInstance& server();
// Puts the keys back to the development values.
void resetKeys();

using ferrolux_test::LogCapture;

// Requests the devserver logged on `label` after `since`.
int countRequests(const QString& label, const QString& pathRegex, long since);

// Runs `task` to completion on the event loop.
template <typename T>
T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// The text of the exception `task` ends with, or "" when it completes. (An exception must not
// escape QCoro::waitFor.)
template <typename T>
QString runForError(QCoro::Task<T> task) {
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

// A PNG of `lines`, black text on white, drawn with the CJK font, as standard Base64.
QString renderLines(const QStringList& lines, const char* format = "PNG");

}  // namespace ai_test

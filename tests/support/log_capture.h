#pragma once
// Collects what the program writes to the debug log while it is alive (from any thread).
#include <QString>
#include <QtGlobal>

namespace ferrolux_test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() const;
    bool contains(const QString& s) const { return text().contains(s); }

private:
    QtMessageHandler _previous = nullptr;
};

}  // namespace ferrolux_test

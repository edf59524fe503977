/*
 * Swaps in a Qt message handler that appends each message to one process-wide list under a mutex.
 * The list is shared, so a new capture empties what an earlier one gathered.
 */
#include "log_capture.h"

#include <QMutex>
#include <QStringList>

namespace ferrolux_test {
namespace {

QMutex& logMutex() {
    static QMutex m;
    return m;
}

QStringList& logLines() {
    static QStringList l;
    return l;
}

void captureHandler(QtMsgType, const QMessageLogContext&, const QString& msg) {
    QMutexLocker lock(&logMutex());
    logLines().append(msg);
}

}  // namespace

LogCapture::LogCapture() {
    {
        QMutexLocker lock(&logMutex());
        logLines().clear();
    }
    // The replaced handler is put back on destruction, so nested captures must end in reverse
    // order.
    _previous = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture() { qInstallMessageHandler(_previous); }

QString LogCapture::text() const {
    QMutexLocker lock(&logMutex());
    return logLines().join(QLatin1Char('\n'));
}

}  // namespace ferrolux_test

/*
 * Gives a test process its own user folders and a way to wait while events are handled.
 * IsolateUserFolders works through environment variables, so it must run before the application
 * object or other code reads them. TempHome is empty until then.
 */
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace ferrolux_test {
namespace {
QTemporaryDir* g_home = nullptr;
}

void IsolateUserFolders() {
    if (g_home) return;
    // The object is kept for the life of the process, so the paths placed in the environment stay
    // valid.
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/ferrolux-test-XXXXXX"));
    const QString h = g_home->path();
    for (const char* sub : {"config", "cache", "data", "state", "runtime", "Documents"}) QDir(h).mkpath(QString::fromLatin1(sub));
    // The XDG rules ask for a runtime folder that only its owner can use.
    QFile::setPermissions(h + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", h.toUtf8());
    qputenv("XDG_CONFIG_HOME", (h + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (h + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (h + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_STATE_HOME", (h + QStringLiteral("/state")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (h + QStringLiteral("/Documents")).toUtf8());
    // A runtime folder already set is kept, since the session bus socket is commonly found there.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", (h + QStringLiteral("/runtime")).toUtf8());
    qputenv("TMPDIR", (h + QStringLiteral("/cache")).toUtf8());
}

QString TempHome() { return g_home ? g_home->path() : QString(); }

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0. The short sleep keeps the loop from spinning when no events are waiting.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

QString BuildDir() { return QStringLiteral(FERROLUX_BUILD_DIR); }
QString SourceDir() { return QStringLiteral(FERROLUX_SOURCE_DIR); }

}  // namespace ferrolux_test

#pragma once
// Collects what the program writes to the debug log while it is alive.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture() {
        lines().clear();
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    bool contains(const QString& s) const { return text().contains(s); }

private:
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& msg) { lines().append(msg); }
    QtMessageHandler _previous = nullptr;
};

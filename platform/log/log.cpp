/*
 * Masks registered values and credential-looking fields, then writes the line to the debug log.
 * One mutex guards the shared list, so values may be registered while other threads log.
 */
#include "platform/log/log.h"

#include <QDebug>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace platform {
namespace {

QMutex& secretsMutex() {
    static QMutex m;
    return m;
}

QStringList& secrets() {
    static QStringList list;
    return list;
}

}  // namespace

void registerSecret(const QString& value) {
    // A very short value would also blot out ordinary text.
    if (value.size() < 4) return;
    QMutexLocker lock(&secretsMutex());
    if (secrets().contains(value)) return;
    secrets().append(value);
    // Longest first, so a secret that contains another is masked whole.
    std::sort(secrets().begin(), secrets().end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void clearRegisteredSecrets() {
    QMutexLocker lock(&secretsMutex());
    secrets().clear();
}

QString maskSecrets(const QString& text) {
    QString out = text;
    {
        // The lock covers just the shared list; the pattern passes below work on the local copy.
        QMutexLocker lock(&secretsMutex());
        for (const QString& s : secrets()) out.replace(s, QStringLiteral("***"));
    }
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"',;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The kept group holds the word and its spacing, so "Bearer abc.def" becomes "Bearer ***".
    out.replace(bearer, QStringLiteral("\\1***"));
    // key=value in queries and forms, "key": "value" in JSON.
    static const QRegularExpression field(
        QStringLiteral("((?:password|passwd|pwd|token|access_?key(?:_?secret)?|app_?key|api_?key|secret|signature)"
                       "(?:\"\\s*:\\s*\"|=))([^&\"\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // The name and separator stay: "token=abc&x=1" becomes "token=***&x=1".
    out.replace(field, QStringLiteral("\\1***"));
    return out;
}

void logLine(const QString& text) { qDebug().noquote() << maskSecrets(text); }

}  // namespace platform

/*
 * Supplies the user id and language that the repositories put into request paths, and a common log
 * format for their failures. Both values are looked up on every call, so a change of user or
 * language takes effect with the next request built.
 */
#include "network/repository_common.h"

#include "config/app_config.h"
#include "platform/log/log.h"
#include "tools/user_tools.h"

namespace repository {

QString userId() {
    const QString id = UserTools::instance()->userId();
    // The fallback keeps the path segment filled; an empty id would leave two slashes in a row.
    return id.isEmpty() ? QStringLiteral("0") : id;
}

QString lang() { return veskLangName(AppConfig::localLang); }

void logFailure(const char* operation, const std::exception& e) {
    platform::logLine(QString::fromLatin1(operation) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

}  // namespace repository

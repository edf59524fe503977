#include "utils/utils_hooks.h"

#include "platform/log/log.h"

namespace utils_hooks {

QString defaultColorString() { return QStringLiteral("0xff000000"); }

QString setSuccessText() { return QStringLiteral("设置成功"); }

void showToast(const QString& text) { platform::logLine(text); }

}  // namespace utils_hooks

#include "utils/utils_hooks.h"

#include "config/app_config.h"
#include "platform/dialog/dialog_service.h"

namespace utils_hooks {

QString defaultColorString() { return AppConfig::defaultColorString; }

QString setSuccessText() { return QStringLiteral("设置成功"); }

void showToast(const QString& text) { platform::DialogService::instance().toast(text); }

}  // namespace utils_hooks

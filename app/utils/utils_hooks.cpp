/*
 * Forwards the utility hooks to the application's configuration, translations and dialog service,
 * with a fixed Chinese success text when no localisation is current.
 */
#include "utils/utils_hooks.h"

#include "config/app_config.h"
#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"

namespace utils_hooks {

QString defaultColorString() { return AppConfig::defaultColorString; }

QString setSuccessText() { return S::hasCurrent() ? S::current().common_setsuccess() : QStringLiteral("设置成功"); }

void showToast(const QString& text) { platform::DialogService::instance().toast(text); }

}  // namespace utils_hooks

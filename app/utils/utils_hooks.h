#pragma once
// The few application services the utilities reach: kept behind one seam so that the
// utilities stay testable on their own.
#include <QString>

namespace utils_hooks {

// The colour text used by Utils::fromColorString when given nothing ("0xAARRGGBB").
QString defaultColorString();
// The localised "set successfully" text.
QString setSuccessText();
// Shows a short toast through the application's dialog service.
void showToast(const QString& text);

}  // namespace utils_hooks

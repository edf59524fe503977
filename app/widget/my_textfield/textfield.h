#pragma once
// The themed single-line text field of the log-in and personal-information pages.
#include <QString>
#include <functional>

#include "app_export.h"

class QLineEdit;
class QWidget;

// A rounded row 50 high on surface3 holding `field` (which fills the width) and after it
// `trailing` (when given). The field shows text in body_16/text1, the hint in text3, a
// green cursor, and "•" for each character when `obscureText` is set; `onChanged` gets
// the text on every change. The row takes ownership of both widgets.
APP_EXPORT QWidget* myBuildTextField(QWidget* trailing, QLineEdit* field, const QString& hintText,
                                     std::function<void(const QString&)> onChanged, bool obscureText = false);

#pragma once
// The confirmation dialog: a centred card with the tips title, the message and two
// buttons; cancel closes it, confirm closes it and then calls `confirm`. A tap on the
// mask closes it without calling anything.
#include <QString>
#include <functional>
#include <optional>

#include "app_export.h"

class QWidget;

// Returns the card shown (owned by the dialog service).
APP_EXPORT QWidget* showConfirmDialog(std::function<void()> confirm, QWidget* context, const QString& message,
                                      const std::optional<QString>& sureTitle = std::nullopt);

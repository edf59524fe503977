#pragma once
// The direct text-generation call, the tutor's fallback when the app server's chat fails.
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/qianwen_model.h"

class APP_EXPORT AliQianWenUtil {
public:
    // Asks the text-generation service with the instruction first and the question second,
    // both as user messages. No model on any failure; never throws.
    static QCoro::Task<std::optional<QianwenModel>> sendMsg(QString question, QString instruction);
};

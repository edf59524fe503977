#pragma once
// A two-button alert in the system alert style, titled with the given text.
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT MyDialog {
public:
    // "取消" gives false, "确定" true; nothing when the alert is closed otherwise. A tap
    // outside does not close it.
    static QCoro::Task<std::optional<bool>> showAlert(QString text);
};

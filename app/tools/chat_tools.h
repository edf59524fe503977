/*
 * Declares the single holder of one boolean preference, which can be read at any time but is
 * stored only after getInstance() has completed.
 */
#pragma once
// The tutor's greeting switch ("__USECHATGREETINGKEY__", on by default).
#include <QString>

#include <qcoro/qcorotask.h>

#include "app_export.h"

namespace platform {
class Preferences;
}

class APP_EXPORT ChatTools {
public:
    static inline const QString kGreetingKey = QStringLiteral("__USECHATGREETINGKEY__");

    static QCoro::Task<ChatTools*> getInstance();
    static ChatTools* instance();
    bool getGreet() const;
    void setGreet(bool enabled);

private:
    ChatTools() = default;
    // Null until getInstance() has opened the store.
    platform::Preferences* _prefs = nullptr;
};

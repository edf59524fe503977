#pragma once
// The app's process-wide services set up as at start-up, for tests of the app library: a shown
// window for dialogs and toasts, the response store and the user record. Header-only: only
// the app's test programs include it (they link the app).
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "platform/dialog/dialog_service.h"
#include "services/api_cache_service.h"
#include "tools/user_tools.h"

namespace ferrolux_test {

// Safe to call once per test suite: the window is made once per process.
inline void StartAppServices() {
    static QWidget* host = [] {
        auto* w = new QWidget();
        w->resize(480, 640);
        w->show();
        return w;
    }();
    platform::DialogService::instance().install(host);
    QCoro::waitFor(ApiCacheService::initialize());
    QCoro::waitFor(UserTools::getInstance());
}

}  // namespace ferrolux_test

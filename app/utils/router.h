#pragma once
// The route back to the main page: it slides up from one full height below over 500 ms
// with the "ease" curve and becomes the only page.
#include <QVariant>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "platform/navigator/navigator.h"

class APP_EXPORT BottomSliderTopRoute {
public:
    static platform::RouteOptions options();
    // Pushes a new MainPage on `navigator` (the global one when null) and removes every
    // other page.
    static QCoro::Task<QVariant> pushAndRemoveAll(platform::Navigator* navigator = nullptr);
};

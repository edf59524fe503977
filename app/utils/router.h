#pragma once
// The route back to the main page: it slides up from one full height below over 500 ms
// with the "ease" curve and becomes the only page. The main page itself is made by the
// view layer, which registers how (setMainPageFactory) as the application starts.
#include <QVariant>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "platform/navigator/navigator.h"

class APP_EXPORT BottomSliderTopRoute {
public:
    static platform::RouteOptions options();
    // Pushes a new main page on `navigator` (the global one when null) and removes every
    // other page. Nothing happens before a factory is registered.
    static QCoro::Task<QVariant> pushAndRemoveAll(platform::Navigator* navigator = nullptr);
    static void setMainPageFactory(std::function<QWidget*()> make);
};

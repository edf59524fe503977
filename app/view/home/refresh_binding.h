#pragma once
// Ties a store's refresh controller to the pull-to-refresh list of its page: the store's
// requests refresh the list, and a request made while a refresh is under way runs one more
// refresh after it (the list itself ignores a pull during a refresh).
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class RefreshController;
namespace platform {
class RefreshList;
}

// `load` starts one load; it must hold nothing of the page itself (the list keeps it).
APP_EXPORT void bindRefresh(RefreshController* controller, platform::RefreshList* list, std::function<QCoro::Task<>()> load);

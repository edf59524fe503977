/*
 * Turns store requests into list refreshes through one shared flag, which the request handler
 * raises and the load loop reads.
 */
#include "view/home/refresh_binding.h"

#include <memory>

#include "platform/refresh/refresh_list.h"
#include "store/home/refresh_controller.h"

namespace {

QCoro::Task<> loadUntilSettled(std::shared_ptr<bool> again, std::function<QCoro::Task<>()> load) {
    // The flag is cleared before the load, so three requests during one load cause a single
    // further run.
    do {
        *again = false;
        co_await load();
    } while (*again);
}

}  // namespace

void bindRefresh(RefreshController* controller, platform::RefreshList* list, std::function<QCoro::Task<>()> load) {
    auto again = std::make_shared<bool>(false);
    list->setOnRefresh([again, load]() { return loadUntilSettled(again, load); });
    QObject::connect(controller, &RefreshController::refreshRequested, list, [list, again] {
        if (list->headerState() == platform::RefreshState::Processing) {
            *again = true;
        } else {
            list->callRefresh();
        }
    });
}

#pragma once
// A one-shot result that coroutines can await: the route or dialog that closes with a value
// completes it. Copies share one state. Waiters resume on the event loop, never inside the
// call that completes it. The owner of a route completes it (with an empty value at the
// latest when the route goes away), so an awaiting coroutine never hangs.
#include <QVariant>
#include <coroutine>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT RouteResult {
public:
    RouteResult();

    // Completes with `value`; later calls do nothing.
    void complete(const QVariant& value = {}) const;
    bool isCompleted() const;
    QVariant value() const;

    // Completes with the value given to complete().
    QCoro::Task<QVariant> wait() const;

private:
    struct State {
        bool done = false;
        QVariant value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        QVariant await_resume() const { return state->value; }
    };
    std::shared_ptr<State> _state;
};

}  // namespace platform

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
    struct Waiter {
        std::coroutine_handle<> handle;
    };
    struct State {
        bool done = false;
        QVariant value;
        // A waiter whose coroutine frame is destroyed while it waits has expired here, so the
        // resume queued for it is dropped instead of resuming a freed frame.
        std::vector<std::weak_ptr<Waiter>> waiters;
    };

public:
    // What a coroutine awaits; wait() wraps it in a task. Name it before awaiting it
    // (`RouteResult::Awaiter a(result); co_await a;`): g++ 12 destroys a temporary built inside
    // a co_await expression twice.
    class FERROLUX_PLATFORM_EXPORT Awaiter {
    public:
        explicit Awaiter(const RouteResult& result) : _state(result._state) {}
        bool await_ready() const noexcept { return _state->done; }
        void await_suspend(std::coroutine_handle<> handle);
        QVariant await_resume() const { return _state->value; }

    private:
        std::shared_ptr<State> _state;  // keeps the state alive while the coroutine waits
        std::shared_ptr<Waiter> _waiter;
    };

private:
    std::shared_ptr<State> _state;
};

}  // namespace platform

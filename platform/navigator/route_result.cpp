/*
 * Lets coroutines wait for a value that is set once. wait() suspends through an Awaiter, which
 * lists itself in the shared state, and complete() queues one resume for each listed waiter.
 */
#include "platform/navigator/route_result.h"

#include <QCoreApplication>
#include <QTimer>

namespace platform {

RouteResult::RouteResult() : _state(std::make_shared<State>()) {}

void RouteResult::complete(const QVariant& value) const {
    if (_state->done) return;
    _state->done = true;
    _state->value = value;
    // The list is taken out whole, so each waiter gets one queued resume.
    auto waiters = std::move(_state->waiters);
    _state->waiters.clear();
    for (const std::weak_ptr<Waiter>& waiter : waiters) {
        QTimer::singleShot(0, QCoreApplication::instance(), [waiter] {
            if (const auto live = waiter.lock()) live->handle.resume();
        });
    }
}

bool RouteResult::isCompleted() const { return _state->done; }

QVariant RouteResult::value() const { return _state->value; }

QCoro::Task<QVariant> RouteResult::wait() const {
    // The awaiter is a named local: g++ 12 destroys a braced temporary inside co_await twice.
    Awaiter awaiter(*this);
    // The awaiter in this frame shares the state, so the RouteResult itself may be gone meanwhile.
    co_return co_await awaiter;
}

void RouteResult::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    _waiter = std::make_shared<Waiter>(Waiter{handle});
    _state->waiters.push_back(_waiter);
}

}  // namespace platform

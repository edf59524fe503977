#pragma once
// Views subscribe to what they show on a store: the callback runs once at once and then on
// every change of the property, for as long as the owner (normally the view) lives.
//
// A store is a QObject with one Q_OBJECT_BINDABLE_PROPERTY per observable field, changes
// made only through its action methods, and computed values as read-only bindings.
#include <QBindable>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <functional>
#include <vector>

#include "platform/export.h"

namespace platform {

// Holds the subscriptions of one owner; goes away with it.
class FERROLUX_PLATFORM_EXPORT Subscriptions : public QObject {
    Q_OBJECT
public:
    static Subscriptions* of(QObject* owner);
    void keep(QPropertyNotifier notifier) { _notifiers.push_back(std::move(notifier)); }

private:
    explicit Subscriptions(QObject* owner) : QObject(owner) {}
    std::vector<QPropertyNotifier> _notifiers;
};

// Calls `fn(value)` now and after each change of `bindable`, until `owner` is destroyed.
template <typename T>
void observe(QObject* owner, QBindable<T> bindable, std::function<void(const T&)> fn) {
    QPointer<QObject> guard(owner);
    auto notifier = bindable.addNotifier([guard, bindable, fn] {
        if (guard) fn(bindable.value());
    });
    Subscriptions::of(owner)->keep(std::move(notifier));
    fn(bindable.value());
}

}  // namespace platform

/*
 * Delivers events to subscribers asynchronously: fire() picks the matching subscriptions and
 * queues their ids, and the event loop later calls each listener that still exists. Subscriptions
 * end through cancel() or when their owner is destroyed.
 */
#include "platform/event_bus/event_bus.h"

#include <QMetaObject>
#include <algorithm>
#include <exception>

#include "platform/log/log.h"

namespace platform {

EventBus::EventBus(QObject* parent) : QObject(parent) {}

QString EventBus::typeOf(const QVariant& event) {
    if (event.typeId() == QMetaType::QString) return event.toString();
    if (event.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = event.toMap();
        // A "type" key wins over "event" even when its value is empty; {"event": "login"} alone
        // gives "login".
        if (m.contains(QStringLiteral("type"))) return m.value(QStringLiteral("type")).toString();
        return m.value(QStringLiteral("event")).toString();
    }
    return QString();
}

// An empty type subscribes to every event, including those for which typeOf() finds no type.
int EventBus::on(QObject* owner, Listener listener) { return _add(owner, QString(), std::move(listener)); }

int EventBus::on(QObject* owner, const QString& type, Listener listener) {
    return _add(owner, type, std::move(listener));
}

int EventBus::_add(QObject* owner, const QString& type, Listener listener) {
    Q_ASSERT(owner);
    // 0 reports a refused subscription.
    if (!owner || !listener) return 0;
    const int id = _nextId++;
    _subs.push_back(Sub{id, QPointer<QObject>(owner), type, std::move(listener)});
    // Removes the entry as soon as the owner goes, so dead subscriptions do not pile up.
    connect(owner, &QObject::destroyed, this, [this, id] { cancel(id); });
    return id;
}

void EventBus::cancel(int id) {
    _subs.erase(std::remove_if(_subs.begin(), _subs.end(), [id](const Sub& s) { return s.id == id; }), _subs.end());
}

void EventBus::fire(const QVariant& event) {
    // The listeners at the moment of firing receive it, unless they are gone by then.
    std::vector<int> ids;
    const QString type = typeOf(event);
    for (const Sub& s : _subs)
        if (s.type.isEmpty() || s.type == type) ids.push_back(s.id);
    if (ids.empty()) return;
    // Queued, so fire() returns before a listener runs, and the event is captured by value to
    // outlive the caller's. Listeners added after this point do not get it.
    QMetaObject::invokeMethod(this, [this, event, ids] { _deliver(event, ids); }, Qt::QueuedConnection);
}

void EventBus::_deliver(const QVariant& event, const std::vector<int>& ids) {
    for (int id : ids) {
        // Looked up afresh for each id because a listener may change the list: with ids 1, 2, 3,
        // if 1 cancels 2, then 2 is skipped and 3 still runs.
        auto it = std::find_if(_subs.begin(), _subs.end(), [id](const Sub& s) { return s.id == id; });
        if (it == _subs.end() || !it->owner) continue;
        Listener fn = it->listener;  // the listener may cancel itself or others
        // Caught per listener, so one that throws is logged and the rest still receive the event.
        try {
            fn(event);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("event listener failed on \"%1\": %2").arg(typeOf(event), QString::fromUtf8(e.what())));
        } catch (...) {
            logLine(QStringLiteral("event listener failed on \"%1\"").arg(typeOf(event)));
        }
    }
}

}  // namespace platform

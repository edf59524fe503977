#pragma once
// The application's one broadcast channel. An event is a plain text ("publishSuccess") or a
// map whose "type" (or "event") key names its kind. Delivery is always later on the event
// loop, never inside fire(). A subscription belongs to an owner object and ends with it.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <vector>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT EventBus : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const QVariant& event)>;

    explicit EventBus(QObject* parent = nullptr);

    // The kind of an event: a text event is its own kind; a map's "type", else its "event".
    static QString typeOf(const QVariant& event);

    // Every event, or the events of one kind. `owner` must not be null; the subscription ends
    // when it is destroyed. Returns an id for cancel().
    int on(QObject* owner, Listener listener);
    int on(QObject* owner, const QString& type, Listener listener);
    void cancel(int id);
    int listenerCount() const { return static_cast<int>(_subs.size()); }

    // Hands `event` (a QString or a QVariantMap) to the current listeners, later.
    void fire(const QVariant& event);
    void fire(const QString& text) { fire(QVariant(text)); }
    void fire(const QVariantMap& map) { fire(QVariant(map)); }

private:
    struct Sub {
        int id;
        QPointer<QObject> owner;
        QString type;  // empty: every event
        Listener listener;
    };
    int _add(QObject* owner, const QString& type, Listener listener);
    void _deliver(const QVariant& event, const std::vector<int>& ids);

    std::vector<Sub> _subs;
    int _nextId = 1;
};

}  // namespace platform

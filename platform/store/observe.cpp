/*
 * Finds the subscription holder among an owner's direct children, creating it on first use.
 */
#include "platform/store/observe.h"

namespace platform {

Subscriptions* Subscriptions::of(QObject* owner) {
    if (auto* existing = owner->findChild<Subscriptions*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new Subscriptions(owner);
}

}  // namespace platform

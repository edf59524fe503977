/*
 * Holds the registry's lock and its two tables as function-local statics, built on first use, so
 * registration does not depend on static initialisation order. clear() empties both tables under
 * one lock.
 */
#include "platform/engine/services.h"

namespace platform {

std::mutex& Services::mutex() {
    static std::mutex m;
    return m;
}

std::map<std::type_index, std::shared_ptr<void>>& Services::table() {
    static std::map<std::type_index, std::shared_ptr<void>> t;
    return t;
}

std::map<std::type_index, std::function<std::shared_ptr<void>()>>& Services::factories() {
    static std::map<std::type_index, std::function<std::shared_ptr<void>()>> f;
    return f;
}

void Services::clear() {
    std::lock_guard lock(mutex());
    table().clear();
    factories().clear();
}

}  // namespace platform

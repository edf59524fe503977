#pragma once
// The registry of platform services. Plug-ins register Qt-backed implementations of the
// interfaces under platform/plugins/; the application looks them up by interface type.
// Tests register fakes the same way.
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT Services {
public:
    template <typename T> static void provide(std::shared_ptr<T> impl) {
        std::lock_guard lock(mutex());
        table()[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(impl));
    }
    template <typename T> static std::shared_ptr<T> get() {
        std::lock_guard lock(mutex());
        auto it = table().find(std::type_index(typeid(T)));
        if (it == table().end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }
    template <typename T> static void remove() {
        std::lock_guard lock(mutex());
        table().erase(std::type_index(typeid(T)));
    }
    static void clear();

private:
    static std::mutex& mutex();
    static std::map<std::type_index, std::shared_ptr<void>>& table();
};

}  // namespace platform

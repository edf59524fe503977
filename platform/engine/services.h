#pragma once
// The registry of platform services. Plug-ins register Qt-backed implementations of the
// interfaces under platform/plugins/; the application looks them up by interface type.
// Tests register fakes the same way. A service may be registered as a factory: it is made
// on the first get<T>(), so that its libraries are loaded only when it is used.
#include <QString>
#include <QStringList>
#include <functional>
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
        factories().erase(std::type_index(typeid(T)));
        table()[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(impl));
    }
    template <typename T> static void provideFactory(std::function<std::shared_ptr<T>()> make) {
        std::lock_guard lock(mutex());
        table().erase(std::type_index(typeid(T)));
        factories()[std::type_index(typeid(T))] = [make = std::move(make)] {
            return std::static_pointer_cast<void>(make());
        };
    }
    template <typename T> static std::shared_ptr<T> get() {
        const std::type_index key(typeid(T));
        std::function<std::shared_ptr<void>()> make;
        {
            std::lock_guard lock(mutex());
            auto it = table().find(key);
            if (it != table().end()) return std::static_pointer_cast<T>(it->second);
            auto f = factories().find(key);
            if (f == factories().end()) return nullptr;
            make = f->second;
        }
        // Made outside the lock: a service may look up others while it is made.
        std::shared_ptr<void> made = make();
        std::lock_guard lock(mutex());
        auto f = factories().find(key);
        auto it = table().find(key);
        if (it != table().end()) return std::static_pointer_cast<T>(it->second);  // made meanwhile
        if (f == factories().end()) return nullptr;                               // removed meanwhile
        factories().erase(f);
        if (made) table()[key] = made;
        return std::static_pointer_cast<T>(made);
    }
    // Whether T is registered, made or still as a factory; a factory is not run by this.
    template <typename T> static bool isProvided() {
        const std::type_index key(typeid(T));
        std::lock_guard lock(mutex());
        return table().count(key) != 0 || factories().count(key) != 0;
    }
    template <typename T> static void remove() {
        std::lock_guard lock(mutex());
        table().erase(std::type_index(typeid(T)));
        factories().erase(std::type_index(typeid(T)));
    }
    static void clear();

private:
    static std::mutex& mutex();
    static std::map<std::type_index, std::shared_ptr<void>>& table();
    static std::map<std::type_index, std::function<std::shared_ptr<void>()>>& factories();
};

}  // namespace platform

/*
 * Keeps issued tokens in one process-wide map from token to expiry second, guarded by a mutex so
 * that issue() and valid() can be called from different threads.
 */
#include "devserver/token_registry.h"

#include <map>
#include <mutex>

#include "devserver/ai_common.h"

namespace devserver::token {
namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, int64_t>& tokens() {
    static std::map<std::string, int64_t> t;
    return t;
}
}  // namespace

void issue(const std::string& token, int64_t expireTime) {
    std::lock_guard lock(mutex());
    // Issuing the same token again replaces its expiry.
    tokens()[token] = expireTime;
}

bool valid(const std::string& token) {
    std::lock_guard lock(mutex());
    auto it = tokens().find(token);
    // The comparison is strict: a token is already invalid in its expiry second.
    return it != tokens().end() && ai::nowSeconds() < it->second;
}

}  // namespace devserver::token

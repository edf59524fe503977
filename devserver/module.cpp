/*
 * Collects modules in one shared table that registrar objects fill during static initialisation
 * and modules() exposes for reading, and gives handlers their JSON and percent-decoding helpers.
 */
#include "devserver/module.h"

namespace devserver {

// Built on first call, so a registrar in another source file can use it whatever the static
// initialisation order.
static std::vector<std::pair<std::string, ModuleInit>>& table() {
    static std::vector<std::pair<std::string, ModuleInit>> t;
    return t;
}

ModuleRegistrar::ModuleRegistrar(const char* name, ModuleInit init) { table().emplace_back(name, init); }

const std::vector<std::pair<std::string, ModuleInit>>& modules() { return table(); }

std::string decode(const std::string& segment) {
    std::string out;
    out.reserve(segment.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < segment.size(); ++i) {
        // Only a complete two-digit hex escape is decoded: "%2F" gives "/", while "%2" and "%zz"
        // stay as they are.
        if (segment[i] == '%' && i + 2 < segment.size()) {
            int hi = hex(segment[i + 1]), lo = hex(segment[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(segment[i]);
    }
    return out;
}

void sendJson(Response& res, const nlohmann::json& body, int status) {
    res.status = status;
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json; charset=utf-8");
}

nlohmann::json parseJson(const std::string& body) { return nlohmann::json::parse(body, nullptr, false); }

}  // namespace devserver

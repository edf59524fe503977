#include "devserver/module.h"

namespace devserver {

static std::vector<std::pair<std::string, ModuleInit>>& table() {
    static std::vector<std::pair<std::string, ModuleInit>> t;
    return t;
}

ModuleRegistrar::ModuleRegistrar(const char* name, ModuleInit init) { table().emplace_back(name, init); }

const std::vector<std::pair<std::string, ModuleInit>>& modules() { return table(); }

}  // namespace devserver

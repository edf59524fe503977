#pragma once
// Registers the native plug-ins with an engine, in their fixed order.
#include <string>
#include <vector>

namespace platform {
class Engine;
class PluginRegistrar;
}

struct PluginEntry {
    const char* registrationName;
    void (*registerWith)(platform::PluginRegistrar* registrar);
};

// The plug-ins in registration order.
const std::vector<PluginEntry>& EnginePlugins();

void RegisterEnginePlugins(platform::Engine* engine);

#pragma once
// What the engine loads: built once at start by the host program.
#include <QString>
#include <string>
#include <vector>

namespace platform {

struct EngineProject {
    QString assetsPath;        // <data>/assets
    QString icuDataPath;       // unused by this engine; kept for the host's description of the project
    QString aotLibraryPath;    // <data>/app.so, the application library
    std::string entrypoint;  // empty: the application's default entry point
    std::vector<std::string> entrypointArguments;  // UTF-8, the arguments after the program name
};

// Name of the entry symbol that the application library exports.
inline constexpr const char* kAppEntrySymbol = "ferrolux_app_entry";

}  // namespace platform

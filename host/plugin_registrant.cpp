#include "host/plugin_registrant.h"

#include "host/plugins/plugins.h"
#include "platform/engine/engine.h"

const std::vector<PluginEntry>& EnginePlugins() {
    static const std::vector<PluginEntry> plugins = {
        {"AudioplayersWindowsPlugin", &RegisterAudioPlaybackPlugin},
        {"ConnectivityPlusWindowsPlugin", &RegisterConnectivityPlugin},
        {"FileSelectorWindows", &RegisterFileSelectorPlugin},
        {"FirebaseCorePluginCApi", &RegisterSdkCorePlugin},
        {"FlutterTtsPlugin", &RegisterTextToSpeechPlugin},
        {"PermissionHandlerWindowsPlugin", &RegisterPermissionsPlugin},
        {"PrintingPlugin", &RegisterPrintingPlugin},
        {"RecordWindowsPluginCApi", &RegisterAudioRecorderPlugin},
        {"ScreenRetrieverPlugin", &RegisterScreenInfoPlugin},
        {"SharePlusWindowsPluginCApi", &RegisterSharePlugin},
        {"SpeechToTextWindows", &RegisterSpeechRecognitionPlugin},
        {"UrlLauncherWindows", &RegisterUrlLauncherPlugin},
        {"VideoPlayerWindowsPlugin", &RegisterVideoPlayerPlugin},
        {"WindowManagerPlugin", &RegisterWindowManagerPlugin},
    };
    return plugins;
}

void RegisterEnginePlugins(platform::Engine* engine) {
    for (const PluginEntry& p : EnginePlugins()) p.registerWith(engine->registrarForPlugin(p.registrationName));
}

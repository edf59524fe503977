/*
 * Holds the table that pairs each plug-in's name with its registration function, and walks it once
 * per call for a given engine.
 */
#include "host/plugin_registrant.h"

#include "host/plugins/plugins.h"
#include "platform/engine/engine.h"

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid. A new plug-in needs a row here besides its declaration and definition.
const std::vector<PluginEntry>& EnginePlugins() {
    static const std::vector<PluginEntry> plugins = {
        {"ferrolux.audio_playback", &RegisterAudioPlaybackPlugin},
        {"ferrolux.connectivity", &RegisterConnectivityPlugin},
        {"ferrolux.file_selection", &RegisterFileSelectorPlugin},
        {"ferrolux.sdk_core", &RegisterSdkCorePlugin},
        {"ferrolux.text_to_speech", &RegisterTextToSpeechPlugin},
        {"ferrolux.permissions", &RegisterPermissionsPlugin},
        {"ferrolux.printing", &RegisterPrintingPlugin},
        {"ferrolux.audio_recording", &RegisterAudioRecorderPlugin},
        {"ferrolux.screen_info", &RegisterScreenInfoPlugin},
        {"ferrolux.sharing", &RegisterSharePlugin},
        {"ferrolux.speech_recognition", &RegisterSpeechRecognitionPlugin},
        {"ferrolux.url_launching", &RegisterUrlLauncherPlugin},
        {"ferrolux.video_playback", &RegisterVideoPlayerPlugin},
        {"ferrolux.window_management", &RegisterWindowManagerPlugin},
    };
    return plugins;
}

// Each function gets the registrar the engine hands out for that row's name; engine must not be
// null.
void RegisterEnginePlugins(platform::Engine* engine) {
    for (const PluginEntry& p : EnginePlugins()) p.registerWith(engine->registrarForPlugin(p.registrationName));
}

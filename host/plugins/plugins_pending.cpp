// Plug-ins whose services are not wired yet register nothing.
#include "host/plugins/plugins.h"

// These are the same functions that plugins.cpp defines, so one program can link only one of the
// two sets. With this set, walking the plug-in table still calls every row, but no service is
// provided by it.
void RegisterAudioPlaybackPlugin(platform::PluginRegistrar*) {}
void RegisterConnectivityPlugin(platform::PluginRegistrar*) {}
void RegisterFileSelectorPlugin(platform::PluginRegistrar*) {}
// Empty in plugins.cpp as well, so this one behaves alike in both sets.
void RegisterSdkCorePlugin(platform::PluginRegistrar*) {}
void RegisterTextToSpeechPlugin(platform::PluginRegistrar*) {}
void RegisterPermissionsPlugin(platform::PluginRegistrar*) {}
void RegisterPrintingPlugin(platform::PluginRegistrar*) {}
void RegisterAudioRecorderPlugin(platform::PluginRegistrar*) {}
void RegisterScreenInfoPlugin(platform::PluginRegistrar*) {}
void RegisterSharePlugin(platform::PluginRegistrar*) {}
void RegisterSpeechRecognitionPlugin(platform::PluginRegistrar*) {}
void RegisterUrlLauncherPlugin(platform::PluginRegistrar*) {}
void RegisterVideoPlayerPlugin(platform::PluginRegistrar*) {}
void RegisterWindowManagerPlugin(platform::PluginRegistrar*) {}

/*
 * Declares one registration function per native plug-in, which the plug-in table refers to by
 * address.
 */
#pragma once
// Registration entry points of the native plug-ins (thin wrappers over Qt).
namespace platform {
// A forward declaration is enough, since the registrar is only passed on by pointer.
class PluginRegistrar;
}

// These signatures must match PluginEntry::registerWith, or the table no longer compiles. The
// definitions leave the registrar unnamed and do not use it.
void RegisterAudioPlaybackPlugin(platform::PluginRegistrar* registrar);
void RegisterConnectivityPlugin(platform::PluginRegistrar* registrar);
void RegisterFileSelectorPlugin(platform::PluginRegistrar* registrar);
void RegisterSdkCorePlugin(platform::PluginRegistrar* registrar);
void RegisterTextToSpeechPlugin(platform::PluginRegistrar* registrar);
void RegisterPermissionsPlugin(platform::PluginRegistrar* registrar);
void RegisterPrintingPlugin(platform::PluginRegistrar* registrar);
void RegisterAudioRecorderPlugin(platform::PluginRegistrar* registrar);
void RegisterScreenInfoPlugin(platform::PluginRegistrar* registrar);
void RegisterSharePlugin(platform::PluginRegistrar* registrar);
void RegisterSpeechRecognitionPlugin(platform::PluginRegistrar* registrar);
void RegisterUrlLauncherPlugin(platform::PluginRegistrar* registrar);
void RegisterVideoPlayerPlugin(platform::PluginRegistrar* registrar);
void RegisterWindowManagerPlugin(platform::PluginRegistrar* registrar);

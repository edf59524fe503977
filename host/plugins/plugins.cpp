// Each plug-in registers its Qt-backed service in the registry the application reads.
#include "host/plugins/plugins.h"

#include <memory>

#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand_services.h"
#include "platform/plugins/qt/qt_services.h"

using platform::Services;

void RegisterAudioPlaybackPlugin(platform::PluginRegistrar*) {
    // Made on first use: the media libraries are loaded then, not at start-up.
    Services::provideFactory<platform::AudioPlayback>(&platform::makeOnDemandAudioPlayback);
}
void RegisterConnectivityPlugin(platform::PluginRegistrar*) {
    Services::provide<platform::Connectivity>(std::make_shared<platform::QtConnectivity>());
}
void RegisterFileSelectorPlugin(platform::PluginRegistrar*) {
    Services::provide<platform::FileSelector>(std::make_shared<platform::QtFileSelector>());
}
// The SDK core has nothing to offer on this desktop: the application never calls it.
void RegisterSdkCorePlugin(platform::PluginRegistrar*) {}
void RegisterTextToSpeechPlugin(platform::PluginRegistrar*) {
    // Made on first use: the speech engine's library is loaded then, not at start-up.
    Services::provideFactory<platform::TextToSpeech>(&platform::makeOnDemandTextToSpeech);
}
void RegisterPermissionsPlugin(platform::PluginRegistrar*) {
    // Made on first use: the device lists come from the media library.
    Services::provideFactory<platform::Permissions>(&platform::makeOnDemandPermissions);
}
void RegisterPrintingPlugin(platform::PluginRegistrar*) {
    // Made on first use: the print and PDF libraries are loaded then, not at start-up.
    Services::provideFactory<platform::Printing>(&platform::makeOnDemandPrinting);
    // The textbook viewer's PDF engine shares that library.
    Services::provideFactory<platform::PdfEngine>(&platform::makeOnDemandPdfEngine);
}
void RegisterAudioRecorderPlugin(platform::PluginRegistrar*) {
    Services::provideFactory<platform::AudioRecorder>(&platform::makeOnDemandAudioRecorder);
}
void RegisterScreenInfoPlugin(platform::PluginRegistrar*) {
    Services::provide<platform::ScreenInfo>(std::make_shared<platform::QtScreenInfo>());
}
void RegisterSharePlugin(platform::PluginRegistrar*) {
    Services::provide<platform::Share>(std::make_shared<platform::QtShare>());
}
void RegisterSpeechRecognitionPlugin(platform::PluginRegistrar*) {
    Services::provide<platform::SpeechRecognition>(std::make_shared<platform::UnavailableSpeechRecognition>());
}
void RegisterUrlLauncherPlugin(platform::PluginRegistrar*) {
    Services::provide<platform::UrlLauncher>(std::make_shared<platform::QtUrlLauncher>());
}
void RegisterVideoPlayerPlugin(platform::PluginRegistrar*) {
    // Video and the camera's preview share the media library; both are made on first use.
    Services::provideFactory<platform::VideoPlayer>(&platform::makeOnDemandVideoPlayer);
    Services::provideFactory<platform::Camera>(&platform::makeOnDemandCamera);
}
void RegisterWindowManagerPlugin(platform::PluginRegistrar*) {
    Services::provide<platform::WindowManager>(std::make_shared<platform::QtWindowManager>());
}

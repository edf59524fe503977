#pragma once
// Makers of the services that live in the separately loaded Qt services library; the host
// registers them as factories, so the library is loaded when a service is first asked for.
#include <memory>

#include "platform/export.h"
#include "platform/plugins/audio_playback.h"
#include "platform/plugins/audio_recorder.h"
#include "platform/plugins/camera.h"
#include "platform/plugins/pdf_engine.h"
#include "platform/plugins/permissions.h"
#include "platform/plugins/printing.h"
#include "platform/plugins/text_to_speech.h"
#include "platform/plugins/video_player.h"

namespace platform {

// Each returns nullptr (and logs why) when the library or its entry cannot be loaded.
FERROLUX_PLATFORM_EXPORT std::shared_ptr<TextToSpeech> makeOnDemandTextToSpeech();
FERROLUX_PLATFORM_EXPORT std::shared_ptr<Printing> makeOnDemandPrinting();
FERROLUX_PLATFORM_EXPORT std::shared_ptr<AudioPlayback> makeOnDemandAudioPlayback();
FERROLUX_PLATFORM_EXPORT std::shared_ptr<AudioRecorder> makeOnDemandAudioRecorder();
FERROLUX_PLATFORM_EXPORT std::shared_ptr<VideoPlayer> makeOnDemandVideoPlayer();
FERROLUX_PLATFORM_EXPORT std::shared_ptr<Permissions> makeOnDemandPermissions();
FERROLUX_PLATFORM_EXPORT std::shared_ptr<Camera> makeOnDemandCamera();
FERROLUX_PLATFORM_EXPORT std::shared_ptr<PdfEngine> makeOnDemandPdfEngine();

}  // namespace platform

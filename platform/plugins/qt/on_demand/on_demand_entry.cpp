// The entry points the platform library looks up after loading this library.
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

// C linkage leaves the symbol name unmangled, so it can be looked up by its plain text; renaming
// one of these functions breaks that lookup at run time, not at build time. Each function here
// hands back a new, parentless object and keeps no pointer to it, so the caller owns it.
extern "C" Q_DECL_EXPORT platform::TextToSpeech* ferrolux_make_text_to_speech() {
    return new platform::QtTextToSpeech();
}

extern "C" Q_DECL_EXPORT platform::Printing* ferrolux_make_printing() { return new platform::QtPrinting(); }

extern "C" Q_DECL_EXPORT platform::AudioPlayback* ferrolux_make_audio_playback() {
    return new platform::QtAudioPlayback();
}

extern "C" Q_DECL_EXPORT platform::AudioRecorder* ferrolux_make_audio_recorder() {
    return new platform::QtAudioRecorder();
}

extern "C" Q_DECL_EXPORT platform::VideoPlayer* ferrolux_make_video_player() { return new platform::QtVideoPlayer(); }

extern "C" Q_DECL_EXPORT platform::Permissions* ferrolux_make_permissions() { return new platform::QtPermissions(); }

extern "C" Q_DECL_EXPORT platform::Camera* ferrolux_make_camera() { return new platform::QtCamera(); }

extern "C" Q_DECL_EXPORT platform::PdfEngine* ferrolux_make_pdf_engine() { return new platform::QtPdfEngine(); }

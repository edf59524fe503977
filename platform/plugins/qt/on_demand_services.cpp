/*
 * Opens two shared libraries at run time and gets service objects from them by entry name. Each
 * maker passes its entry to make, which looks it up, calls it and hands the new object to a shared
 * pointer. A library is opened when one of its services is first requested, and its handle is then
 * kept. A failed load or lookup is logged and gives nullptr.
 */
#include "platform/plugins/qt/on_demand_services.h"

#include <dlfcn.h>

#include <string>

#include "platform/log/log.h"
#include "platform/plugins/text_recognizer.h"

namespace platform {
namespace {

// The libraries sit beside this one and are opened by their full path. (A bare name would be
// searched along the run path of whoever calls dlopen, which is not this library when a tool
// such as the address sanitizer wraps dlopen.)
void* load(const char* file) {
    Dl_info self{};
    std::string path = file;
    // The address of this function tells dladdr which file holds it: "/app/lib/libhost.so" has its
    // last slash at index 8, so the first 9 characters, "/app/lib/", go before the file name.
    if (dladdr(reinterpret_cast<void*>(&load), &self) && self.dli_fname) {
        const std::string own = self.dli_fname;
        const auto slash = own.rfind('/');
        if (slash != std::string::npos) path = own.substr(0, slash + 1) + path;
    }
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) logLine(QStringLiteral("On-demand library not loaded: ") + QString::fromLocal8Bit(dlerror()));
    return h;
}

void* onDemandLibrary() {
    // Initialised once, even with several threads; a failed load is remembered as nullptr and not
    // tried again.
    static void* const handle = load("libferrolux_qtservices.so");
    return handle;
}

void* textRecognitionLibrary() {
    static void* const handle = load("libferrolux_textrecognition.so");
    return handle;
}

// The default library is loaded when a call leaves the argument out, so asking for text
// recognition does not open the services library.
template <typename T> std::shared_ptr<T> make(const char* entry, void* library = onDemandLibrary()) {
    if (!library) return nullptr;
    // dlsym knows no types: the entry must really take no arguments and return a T pointer that
    // the shared pointer may delete.
    auto* maker = reinterpret_cast<T* (*)()>(dlsym(library, entry));
    if (!maker) {
        logLine(QStringLiteral("On-demand library has no entry ") + QString::fromLatin1(entry));
        return nullptr;
    }
    return std::shared_ptr<T>(maker());
}

}  // namespace

std::shared_ptr<TextToSpeech> makeOnDemandTextToSpeech() {
    return make<TextToSpeech>("ferrolux_make_text_to_speech");
}

std::shared_ptr<Printing> makeOnDemandPrinting() { return make<Printing>("ferrolux_make_printing"); }

std::shared_ptr<AudioPlayback> makeOnDemandAudioPlayback() {
    return make<AudioPlayback>("ferrolux_make_audio_playback");
}

std::shared_ptr<AudioRecorder> makeOnDemandAudioRecorder() {
    return make<AudioRecorder>("ferrolux_make_audio_recorder");
}

std::shared_ptr<VideoPlayer> makeOnDemandVideoPlayer() { return make<VideoPlayer>("ferrolux_make_video_player"); }

std::shared_ptr<Permissions> makeOnDemandPermissions() { return make<Permissions>("ferrolux_make_permissions"); }

std::shared_ptr<Camera> makeOnDemandCamera() { return make<Camera>("ferrolux_make_camera"); }

std::shared_ptr<PdfEngine> makeOnDemandPdfEngine() { return make<PdfEngine>("ferrolux_make_pdf_engine"); }
std::shared_ptr<TextRecognizer> makeOnDemandTextRecognizer() {
    return make<TextRecognizer>("ferrolux_make_text_recognizer", textRecognitionLibrary());
}

}  // namespace platform

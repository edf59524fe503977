/*
 * Connects the text-recognition channel to the recogniser service. The installed handler checks
 * the method name and finds the picture's bytes in the arguments; ExtractTextFromImage then passes
 * a copy to the recogniser, whose callback sends the answer. Wrong arguments or a missing
 * recogniser are answered directly, without queueing anything.
 */
#include "platform/plugins/text_recognition_channel.h"

#include <new>

#include "platform/engine/services.h"
#include "platform/plugins/text_recognizer.h"

namespace platform {

void installTextRecognitionChannel(BinaryMessenger* messenger) {
    MethodChannel channel(messenger, kTextRecognitionChannel);
    channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method != "extractTextFromImage") {
            result->notImplemented();
            return;
        }
        const auto* arguments = call.arguments.tryAs<EncodableMap>();
        // Stays null when the arguments are not a map, have no "image" entry or hold another type
        // there, so one check covers all three.
        const std::vector<uint8_t>* image = nullptr;
        if (arguments) {
            const auto entry = arguments->find(EncodableValue("image"));
            if (entry != arguments->end()) image = entry->second.tryAs<std::vector<uint8_t>>();
        }
        if (!image) {
            result->error("INVALID_ARGUMENTS", "Invalid arguments for extractTextFromImage");
            return;
        }
        ExtractTextFromImage(*image, std::move(result));
    });
}

void ExtractTextFromImage(const std::vector<uint8_t>& image, std::unique_ptr<MethodResult> result) {
    // The messenger delivers the answer on its own thread and drops it once it has shut down.
    std::shared_ptr<MethodResult> owner(std::move(result));
    try {
        std::shared_ptr<TextRecognizer> recognizer = Services::get<TextRecognizer>();
        if (!recognizer) {
            owner->error("OCR_ENGINE_ERROR", "Failed to create OCR engine");
            return;
        }
        // A deep copy, since recognition goes on after the caller's vector may be gone.
        QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
        // std::function needs a copyable callable, which a captured unique_ptr would prevent;
        // sharing also lets the handlers below answer.
        recognizer->recognize(std::move(bytes), [owner](TextRecognitionResult r) {
            if (r.ok()) owner->success(EncodableValue(std::move(r.text)));
            else owner->error(r.code, r.message);
        });
    } catch (const std::bad_alloc&) {
        owner->error("SETUP_EXCEPTION", "bad allocation");
    } catch (...) {
        owner->error("SETUP_UNKNOWN_ERROR", "Unknown setup error");
    }
}

}  // namespace platform

#pragma once
// The text-recognition channel's handler: "extractTextFromImage" with {"image": bytes} is
// answered with the recognised text, or with the error code and message of the stage that
// failed; every other method is not implemented. The host installs it on its window's
// messenger; each call is answered exactly once, from the recogniser's thread.
#include <memory>
#include <vector>

#include "platform/channel/binary_messenger.h"
#include "platform/channel/method_channel.h"
#include "platform/export.h"

namespace platform {

inline constexpr const char* kTextRecognitionChannel = "com.tarnwick.ferrolux/vision_kit";

// Installs the handler on `messenger`; the recogniser is looked up in the service registry
// at each call, so its library is loaded by the first one.
FERROLUX_PLATFORM_EXPORT void installTextRecognitionChannel(BinaryMessenger* messenger);

// Recognises the text of an encoded picture and answers `result` from the recogniser's thread.
FERROLUX_PLATFORM_EXPORT void ExtractTextFromImage(const std::vector<uint8_t>& image, std::unique_ptr<MethodResult> result);

}  // namespace platform

#pragma once
// Makers of the services that live in the separately loaded Qt services library; the host
// registers them as factories, so the library is loaded when a service is first asked for.
#include <memory>

#include "platform/export.h"
#include "platform/plugins/printing.h"
#include "platform/plugins/text_to_speech.h"

namespace platform {

// Each returns nullptr (and logs why) when the library or its entry cannot be loaded.
FERROLUX_PLATFORM_EXPORT std::shared_ptr<TextToSpeech> makeOnDemandTextToSpeech();
FERROLUX_PLATFORM_EXPORT std::shared_ptr<Printing> makeOnDemandPrinting();

}  // namespace platform

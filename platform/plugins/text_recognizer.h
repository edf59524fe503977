#pragma once
// Recognising the printed text of a picture (tap-to-read, the host's text-recognition channel,
// recognition of a photo). The engine behind it is large: the host registers it as a factory,
// and its library is loaded when the service is first asked for.
#include <QByteArray>
#include <functional>
#include <memory>
#include <string>

#include "platform/export.h"

namespace platform {

// The outcome of one recognition: the text, or the stage's error code and message.
struct TextRecognitionResult {
    std::string code;     // empty on success
    std::string message;  // why it failed
    std::string text;     // UTF-8: the recognised lines in reading order, joined by "\n"
    bool ok() const { return code.empty(); }
};

class FERROLUX_PLATFORM_EXPORT TextRecognizer {
public:
    using Done = std::function<void(TextRecognitionResult)>;
    virtual ~TextRecognizer() = default;

    // Decodes `image` (an encoded picture file: PNG, JPEG, BMP, ...) and recognises its
    // text on one of the recogniser's own threads. Returns at once; `done` is called exactly
    // once, on that thread, and must not block for long. Calls may run concurrently and
    // finish in any order. `singleBlock` reads the picture as one block of text (a small
    // crop around a tap); otherwise its layout is analysed (a whole page or photo).
    virtual void recognize(QByteArray image, Done done, bool singleBlock = true) = 0;
};

// The Tesseract recogniser from its own library, or nullptr (logged) when it cannot be loaded.
FERROLUX_PLATFORM_EXPORT std::shared_ptr<TextRecognizer> makeOnDemandTextRecognizer();

}  // namespace platform

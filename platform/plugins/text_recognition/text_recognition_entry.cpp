// The entry point the platform library looks up after loading this library.
#include "platform/plugins/text_recognition/tesseract_text_recognizer.h"

extern "C" Q_DECL_EXPORT platform::TextRecognizer* ferrolux_make_text_recognizer() {
    return new platform::TesseractTextRecognizer();
}

// The entry points the platform library looks up after loading this library.
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"

extern "C" Q_DECL_EXPORT platform::TextToSpeech* ferrolux_make_text_to_speech() {
    return new platform::QtTextToSpeech();
}

extern "C" Q_DECL_EXPORT platform::Printing* ferrolux_make_printing() { return new platform::QtPrinting(); }

#pragma once
// A recogniser of Chinese script that runs inside the application, the last resort of
// tap-to-read when the host's text-recognition channel reads nothing. This desktop has none:
// the unavailable one below answers every call with a failure.
#include <QString>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT OnDeviceTextRecognizer {
public:
    virtual ~OnDeviceTextRecognizer() = default;
    // The text of the picture file at `path`, its lines joined by "\n"; throws when the
    // picture cannot be read.
    virtual QCoro::Task<QString> processImage(QString path) = 0;
};

class FERROLUX_PLATFORM_EXPORT UnavailableOnDeviceTextRecognizer : public OnDeviceTextRecognizer {
public:
    QCoro::Task<QString> processImage(QString) override {
        throw std::runtime_error("on-device text recognition is not available");
        co_return QString();
    }
};

}  // namespace platform

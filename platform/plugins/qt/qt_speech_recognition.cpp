/*
 * Refuses each request to listen: the reason goes out as an error first, then the notListening
 * status, and false is returned.
 */
#include "platform/plugins/qt/qt_services.h"

namespace platform {

QString UnavailableSpeechRecognition::unavailableReason() const {
    return QStringLiteral("speech recognition is not available on this system: no offline recognition engine is installed");
}

bool UnavailableSpeechRecognition::listen(const ListenOptions&) {
    Q_EMIT error(unavailableReason());
    Q_EMIT statusChanged(QStringLiteral("notListening"));
    return false;
}

}  // namespace platform

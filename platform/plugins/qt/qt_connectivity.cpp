#include <QMetaMethod>
#include <QNetworkInformation>

#include "platform/plugins/qt/qt_services.h"

namespace platform {

QtConnectivity::QtConnectivity(QObject* parent) : Connectivity(parent) {}

bool QtConnectivity::ensureBackend() const {
    if (_tried) return _hasBackend;
    _tried = true;
    // On Linux the backend is NetworkManager's; without one the state is unknown and
    // the machine counts as online (requests then report their own failures).
    _hasBackend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (_hasBackend) {
        auto* self = const_cast<QtConnectivity*>(this);
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, self,
                [self](QNetworkInformation::Reachability) { Q_EMIT self->onlineChanged(self->isOnline()); });
    }
    return _hasBackend;
}

void QtConnectivity::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&Connectivity::onlineChanged)) ensureBackend();
    Connectivity::connectNotify(signal);
}

bool QtConnectivity::isOnline() const {
    if (!ensureBackend() || !QNetworkInformation::instance()) return true;
    return QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace platform

#include <QNetworkInformation>

#include "platform/plugins/qt/qt_services.h"

namespace platform {

QtConnectivity::QtConnectivity(QObject* parent) : Connectivity(parent) {
    // On Linux the backend is NetworkManager's; without one the state is unknown and
    // the machine counts as online (requests then report their own failures).
    _hasBackend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (_hasBackend) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability) { Q_EMIT onlineChanged(isOnline()); });
    }
}

bool QtConnectivity::isOnline() const {
    if (!_hasBackend || !QNetworkInformation::instance()) return true;
    switch (QNetworkInformation::instance()->reachability()) {
    case QNetworkInformation::Reachability::Disconnected: return false;
    default: return true;
    }
}

}  // namespace platform

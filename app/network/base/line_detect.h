#pragma once
// The server probe: which of the configured servers answer, in their order.
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT LineDetect {
public:
    // The working servers among `servers`, in their order; nullopt when none works. Stops
    // once two work and the last probed is https, or once four work.
    static QCoro::Task<std::optional<QStringList>> findFastestServerApi(QStringList servers);
    // The origin ("scheme://host[:port]") of the final URL of a GET of `url` answered with
    // 200; nullopt for any other status or failure. A plain client: no cache, no
    // authorisation, connection time-out 30 s, no receive time-out.
    static QCoro::Task<std::optional<QString>> checkServer(QString url);

    static constexpr int kProbeConnectTimeoutMs = 30000;
    // The path every server is probed with.
    static QString probeUrl(const QString& server);
};

/*
 * Probes the given servers one after another, each with a single GET, and gathers those that
 * answer. The loop turns a server into a probe address, awaits the check on it, and keeps the
 * server's text as it was given; the origin that the check returns serves only as a yes or no and
 * for the log.
 */
#include "network/base/line_detect.h"

#include <QDateTime>

#include "network/base/api.h"
#include "network/base/http_client.h"
#include "platform/log/log.h"

QString LineDetect::probeUrl(const QString& server) {
    return Api::buildUrl(server, QStringLiteral("/api/MyWorks/102/1/0"));
}

QCoro::Task<std::optional<QString>> LineDetect::checkServer(QString url) {
    HttpRequest request;
    request.method = "GET";
    request.url = QUrl(url);
    request.connectTimeoutMs = kProbeConnectTimeoutMs;
    request.receiveTimeoutMs = 0;
    const HttpResponse response = co_await HttpClient::send(request);
    if (response.status != 200 || !response.error.isEmpty()) co_return std::nullopt;
    // Taken from the final URL, so after a redirect this is the origin that answered, not the one
    // asked.
    co_return response.finalUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

QCoro::Task<std::optional<QStringList>> LineDetect::findFastestServerApi(QStringList servers) {
    platform::logLine(QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QStringLiteral("开始线路检测"));
    QStringList working;
    for (const QString& server : servers) {
        const std::optional<QString> result = co_await checkServer(probeUrl(server));
        platform::logLine(QStringLiteral("lien-----") + result.value_or(QStringLiteral("null")));
        if (result) working.append(server);
        // The https test looks at the server just probed, even when its probe failed: after two
        // working http servers, a failing https one still ends the loop with those two.
        if (working.size() >= 2 && server.contains(QStringLiteral("https"))) break;
        if (working.size() >= 4) break;
    }
    if (working.isEmpty()) co_return std::nullopt;
    platform::logLine(QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QStringLiteral(" 线路检测完成"));
    co_return working;
}

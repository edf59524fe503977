// Benchmark of the app-server client against a local devserver:
//  1. a cached GET (answered from the response store) against a network GET of the same URL;
//  2. the extra time fail-over adds when the first server refuses connections, beyond the
//     refused connect itself.
// Targets: a cache hit under a tenth of a loopback round trip; fail-over adds under one
// loopback round trip beyond the refused connect. Prints the figures; exit status 0.
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "network/base/api.h"
#include "services/api_cache_service.h"
#include "support/devserver_instance.h"
#include "support/test_env.h"
#include "tools/user_tools.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
std::vector<double> timeRuns(int n, F&& f) {
    std::vector<double> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        out.push_back(t.nsecsElapsed() / 1000.0);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    ferrolux_test::IsolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each request writes a log line; keep them out of the figures and the output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(msg));
    });

    ferrolux_test::DevserverInstance up(QStringLiteral("s1")), down(QStringLiteral("s0"));
    if (!up.start() || !down.start() || !down.refuse()) {
        std::fprintf(stderr, "bench_network: cannot start the devservers\n");
        return 1;
    }
    ferrolux_test::TrustOnly({&up, &down});
    QCoro::waitFor(ApiCacheService::initialize());
    QCoro::waitFor(ApiCacheService::clearAll());
    QCoro::waitFor(UserTools::getInstance());

    const Resource resource(QStringLiteral("/api/MyWorks/1/3/0"));
    AppConfig::avaliableServers() = QStringList{up.baseUrl()};
    // Warm up: connection, TLS session, and one stored answer for the cached GETs.
    for (int i = 0; i < 20; ++i) QCoro::waitFor(Api().getServerFirst(resource));

    const int n = 300;
    const double network = median(timeRuns(n, [&] { QCoro::waitFor(Api().getServerFirst(resource)); }));
    const double cached = median(timeRuns(n * 5, [&] { QCoro::waitFor(Api().get(resource)); }));

    // A refused connect on its own, then the whole call with the refusing server first.
    const int refusingPort = down.port();
    const double refused = median(timeRuns(n, [&] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), refusingPort);
        s.waitForConnected(1000);
    }));
    AppConfig::avaliableServers() = QStringList{down.baseUrl(), up.baseUrl()};
    const double failover = median(timeRuns(n, [&] { QCoro::waitFor(Api().getServerFirst(resource)); }));
    const double extra = failover - network - refused;

    std::set<int> connections;
    for (const auto& e : up.requests()) connections.insert(e.value("remotePort", 0));
    std::printf("requests to the working server: %zu over %zu connection(s)\n", up.requests().size(), connections.size());
    std::printf("network GET (loopback round trip): %8.1f us (median of %d)\n", network, n);
    std::printf("cached GET:                         %8.1f us (median of %d)  %s (target < %.1f us)\n", cached, n * 5,
                cached < network / 10 ? "MET" : "MISSED", network / 10);
    std::printf("refused connect alone:              %8.1f us\n", refused);
    std::printf("GET with first server refusing:     %8.1f us\n", failover);
    std::printf("fail-over adds beyond refusal:      %8.1f us  %s (target < %.1f us)\n", extra, extra < network ? "MET" : "MISSED", network);
    return 0;
}

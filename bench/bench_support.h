// Helpers shared by the benchmarks: the median of a series, and the usual start of a benchmark
// that runs the application library against one devserver.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

// The middle value of a series (the upper one of the two for an even count); 0 for none.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Keeps Qt's debug lines (one per request) out of the figures; everything else goes to stderr.
inline void quietDebugOutput() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
}

}  // namespace bench

#ifdef FERROLUX_BENCH_WITH_DEVSERVER
#include "config/app_config.h"
#include "support/devserver_instance.h"
#include "support/test_env.h"

namespace bench {

// Starts `server`, trusts only it and makes it the app server. False (with a line on stderr
// naming `benchName`) when it cannot start.
inline bool serveFrom(ferrolux_test::DevserverInstance& server, const char* benchName) {
    quietDebugOutput();
    if (!server.start()) {
        std::fprintf(stderr, "%s: cannot start the devserver\n", benchName);
        return false;
    }
    ferrolux_test::TrustOnly({&server});
    AppConfig::avaliableServers() = QStringList{server.baseUrl()};
    AppConfig::currentServer() = server.baseUrl();
    return true;
}

}  // namespace bench
#endif

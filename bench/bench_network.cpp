// Benchmark of the app-server client against a local devserver:
//  1. a network GET through Api and a cached GET (answered from the response store), each as
//     a ratio to the anchor: the same GET by an independent keep-alive HTTPS client (libcurl,
//     one handle reused, so one TLS connection), measured in the same run;
//  2. the extra time fail-over adds when the first server refuses connections, beyond the
//     refused connect itself.
// Targets: network GET at most 1.5x the anchor, cached GET at most 0.05x; fail-over adds
// under one loopback round trip beyond the refused connect. The three GET kinds are measured
// in turns (rounds), so that load from other processes falls on all of them alike; the
// figures are medians. Prints the figures; exit status 0.
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include <curl/curl.h>
#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "network/base/api.h"
#include "network/base/custom_interceptors.h"
#include "network/base/http_client.h"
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

// The anchor: one libcurl handle kept for every request, so the connection and its TLS
// session are reused as a keep-alive client does. It asks for a compressed answer as the
// app's client does ("gzip, deflate", decoded on arrival), so that both get the same bytes
// from the server and pay for the same compression.
class CurlClient {
public:
    CurlClient(const QString& url, const QString& caFile, const QByteArray& authorization) {
        _curl = curl_easy_init();
        _url = url.toUtf8();
        _ca = caFile.toLocal8Bit();
        _headers = curl_slist_append(nullptr, ("Authorization: " + authorization).constData());
        curl_easy_setopt(_curl, CURLOPT_URL, _url.constData());
        curl_easy_setopt(_curl, CURLOPT_CAINFO, _ca.constData());
        curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, _headers);
        curl_easy_setopt(_curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(_curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, &CurlClient::collect);
        curl_easy_setopt(_curl, CURLOPT_WRITEDATA, &_body);
    }
    ~CurlClient() {
        curl_slist_free_all(_headers);
        curl_easy_cleanup(_curl);
    }
    // One GET; true on status 200 with a body.
    bool get() {
        _body.clear();
        long status = 0;
        if (curl_easy_perform(_curl) != CURLE_OK) return false;
        curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &status);
        return status == 200 && !_body.empty();
    }

private:
    static size_t collect(char* data, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    }
    CURL* _curl = nullptr;
    curl_slist* _headers = nullptr;
    QByteArray _url, _ca;
    std::string _body;
};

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

    // The anchor sends the same authorisation the app's client sends.
    HttpRequest plain;
    plain.url = QUrl(Api::buildUrl(up.baseUrl(), resource.path));
    CustomInterceptors().onRequest(plain);
    CurlClient curl(plain.url.toString(), up.certPemPath(), plain.header("Authorization"));
    for (int i = 0; i < 20; ++i)
        if (!curl.get()) {
            std::fprintf(stderr, "bench_network: the anchor client gets no answer\n");
            return 1;
        }

    const int n = 300;
    const int rounds = 5;
    std::vector<double> network, cached, anchor, transport;
    for (int round = 0; round < rounds; ++round) {
        const auto a = timeRuns(n / rounds, [&] { curl.get(); });
        const auto t = timeRuns(n / rounds, [&] { QCoro::waitFor(HttpClient::send(plain)); });
        transport.insert(transport.end(), t.begin(), t.end());
        const auto g = timeRuns(n / rounds, [&] { QCoro::waitFor(Api().getServerFirst(resource)); });
        const auto c = timeRuns(n, [&] { QCoro::waitFor(Api().get(resource)); });
        anchor.insert(anchor.end(), a.begin(), a.end());
        network.insert(network.end(), g.begin(), g.end());
        cached.insert(cached.end(), c.begin(), c.end());
    }
    // Where the time goes: the transport alone (the same request, without the store; measured
    // in the rounds above) and decoding the reply.
    const HttpResponse sample = QCoro::waitFor(HttpClient::send(plain));
    const double transportUs = median(transport);
    const double decodeUs = median(timeRuns(n, [&] { Api::decodeBody(sample.contentType, sample.body); }));
    // The general parser on the same reply (and freeing its value), for the quick reader's gain.
    const double generalUs =
        median(timeRuns(n, [&] { auto general = nlohmann::ordered_json::parse(sample.body.constBegin(), sample.body.constEnd()); }));
    // A cached GET hands out the store's shared decoded answer; this is what handing each
    // caller a copy of its own (and freeing it) would add.
    const auto decodedSample = *Api::decodeBody(sample.contentType, sample.body);
    const double copyUs = median(timeRuns(n, [&] { auto copy = decodedSample; }));
    const double anchorUs = median(anchor);
    const double networkUs = median(network);
    const double cachedUs = median(cached);

    // A refused connect on its own, then the whole call with the refusing server first.
    const int refusingPort = down.port();
    const double refused = median(timeRuns(n, [&] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), refusingPort);
        s.waitForConnected(1000);
    }));
    AppConfig::avaliableServers() = QStringList{down.baseUrl(), up.baseUrl()};
    const double failover = median(timeRuns(n, [&] { QCoro::waitFor(Api().getServerFirst(resource)); }));
    const double extra = failover - networkUs - refused;

    std::set<int> connections;
    for (const auto& e : up.requests()) connections.insert(e.value("remotePort", 0));
    std::printf("requests to the working server: %zu over %zu connection(s)\n", up.requests().size(), connections.size());
    std::printf("anchor GET (libcurl, keep-alive):   %8.1f us (median of %zu)\n", anchorUs, anchor.size());
    std::printf("network GET through Api:            %8.1f us (median of %zu)  %.2fx the anchor  %s (target <= 1.5x)\n",
                networkUs, network.size(), networkUs / anchorUs, networkUs <= 1.5 * anchorUs ? "MET" : "MISSED");
    std::printf("  of which the transport alone:     %8.1f us; decoding the %lld-byte reply: %.1f us\n", transportUs,
                static_cast<long long>(sample.body.size()), decodeUs);
    std::printf("  the general parser on that reply: %8.1f us; decoding takes %.2fx of it\n", generalUs, decodeUs / generalUs);
    std::printf("cached GET through Api:             %8.1f us (median of %zu)  %.3fx the anchor  %s (target <= 0.05x)\n",
                cachedUs, cached.size(), cachedUs / anchorUs, cachedUs <= 0.05 * anchorUs ? "MET" : "MISSED");
    std::printf("  not spent: a copy of the decoded answer for the caller would add %.1f us\n", copyUs);
    std::printf("refused connect alone:              %8.1f us\n", refused);
    std::printf("GET with first server refusing:     %8.1f us\n", failover);
    std::printf("fail-over adds beyond refusal:      %8.1f us  %s (target < %.1f us)\n", extra, extra < networkUs ? "MET" : "MISSED",
                networkUs);
    return 0;
}

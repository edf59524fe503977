// devserver: serves the app server's REST API and the outside services' protocols on
// loopback, over TLS, from demo content. Started by the run command and by tests.
//
//   devserver [--port N] [--host-base app.localhost] [--data DIR] [--media DIR]
//             [--cert-out FILE] [--name NAME] [--alias HOST]...
//
// Prints "ADMIN <port>" (plain HTTP on 127.0.0.1, the admin API of README.md) and then
// "READY <port>" once both 127.0.0.1 and ::1 accept TLS connections on <port>.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "devserver/module.h"
#include "devserver/tls_cert.h"

#ifndef DEVSERVER_DATA_DIR
#define DEVSERVER_DATA_DIR "devserver/data"
#endif
#ifndef DEVSERVER_MEDIA_DIR
// An empty default makes mediaDir() fall back to the data directory.
#define DEVSERVER_MEDIA_DIR ""
#endif

using nlohmann::json;

namespace devserver {
namespace {

// Carries the order of a multipart form's parts from the reading of a post to its log entry.
const char* const kPartOrderHeader = "X-Devserver-Part-Order";

// Routes are tried in the order they were registered and the first match answers. A label of "*"
// matches every host, and the pattern has to match the whole path.
struct Route {
    std::string method;
    std::string label;
    std::regex re;
    Handler handler;
};

// A rule that disturbs matching requests. Its pattern is searched for inside the path, unlike a
// route's, so "/user" also hits "/v1/users/7"; anchor it with ^ and $ to be exact.
struct Fault {
    int id = 0;
    std::string label = "*";
    std::string pattern;
    std::regex re;
    std::string kind;  // "status", "unauthorized", "delay"
    // Used by kind "status" alone; "unauthorized" answers 401 whatever is set here.
    int status = 500;
    int delayMs = 0;
    int remaining = -1;  // -1: every matching request
    // JSON text to send in place of the default fault body; empty selects the default.
    std::string body;
};

// Strips the port: "api.app.localhost:8443" gives "api.app.localhost". The bracket case comes
// first because an IPv6 address has colons of its own; "[::1]:8443" gives "[::1]".
std::string hostOf(const Request& req) {
    std::string host = req.get_header_value("Host");
    if (!host.empty() && host.front() == '[') {  // [::1]:port
        auto end = host.find(']');
        return host.substr(0, end == std::string::npos ? host.size() : end + 1);
    }
    auto colon = host.find(':');
    return colon == std::string::npos ? host : host.substr(0, colon);
}

// The first label picks the routes: "api.app.localhost" gives "api". The bare host base is not an
// empty label: "app.localhost" gives "app".
std::string labelOf(const std::string& host) {
    auto dot = host.find('.');
    return dot == std::string::npos ? host : host.substr(0, dot);
}

// Cut from the request target, so percent escapes survive: "/a%2Fb" stays one segment, where the
// path decoded by httplib would show two.
std::string rawPath(const Request& req) {
    auto q = req.target.find('?');
    return q == std::string::npos ? req.target : req.target.substr(0, q);
}

bool utf8Text(const std::string& s) {
    // A body that the log can show as text; others are logged by size only.
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Number of continuation bytes the lead byte calls for: 0x41 gives 0, 0xC3 gives 1, 0xE2
        // gives 2, 0xF0 gives 3. A stray continuation byte such as 0x80 gives -1 and marks the
        // text as binary.
        const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0) return false;
        if (n == 0 && c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
        // A sequence cut off by the end of the string is rejected here, which also keeps the loop
        // below from reading past it.
        if (i + n >= s.size() && n > 0) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// Holds the routes, faults and request log that all listener threads share. Routes are read
// without a lock, so they must all be registered before a listener starts; _mutex guards the
// faults, the log and their counters.
class Core final : public Context {
public:
    static constexpr size_t kMaxLogEntries = 20000;  // the oldest go first
    Core(std::string hostBase, std::string data, std::string media, std::string name)
        : _hostBase(std::move(hostBase)), _data(std::move(data)), _media(std::move(media)), _name(std::move(name)) {}

    // Order of registration matters, since handle() stops at the first match. A malformed pattern
    // throws std::regex_error, which ends startup in main when a module registers it there.
    void route(const std::string& method, const std::string& hostLabel, const std::string& pathPattern,
               Handler handler) override {
        _routes.push_back({method, hostLabel, std::regex(pathPattern, std::regex::ECMAScript), std::move(handler)});
    }
    std::string dataDir() const override { return _data; }
    std::string mediaDir() const override { return _media.empty() ? _data : _media; }
    std::string instanceName() const override { return _name; }
    std::string urlFor(const std::string& hostLabel) const override {
        return "https://" + (hostLabel.empty() ? _hostBase : hostLabel + "." + _hostBase) + ":" + std::to_string(port);
    }

    // Stays 0 until main stores the port the listeners bound, so a URL built while the modules
    // register their routes would end in ":0". Reopening the listeners uses it to return to the
    // same port.
    int port = 0;

    // Answers one request and logs it: the entry is begun from the request as it arrived, then
    // faults apply, then the first matching route runs if no fault has answered, and last the
    // status and time are added.
    void handle(const Request& in, Response& res) {
        const auto started = std::chrono::steady_clock::now();
        // A copy, because the path is replaced by its raw form and the route match is stored in
        // the request. The match results point into req.path, so it must not change between the
        // match and the handler.
        Request req = in;
        req.path = rawPath(in);
        const std::string host = hostOf(in);
        const std::string label = labelOf(host);

        json entry = describe(req, host, label);

        // Faults first: a delay holds the request, a status or 401 answers it in place of the route.
        bool answered = false;
        // These are copies taken under the lock, so a long delay sleeps without holding it and
        // other requests carry on.
        for (const Fault& f : matchingFaults(label, req.path)) {
            if (f.kind == "delay") {
                std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
            } else if (!answered) {
                // The first answering fault wins, but the loop goes on so that delays listed after
                // it still apply.
                answered = true;
                const int status = f.kind == "unauthorized" ? 401 : f.status;
                if (!f.body.empty())
                    res.set_content(f.body, "application/json; charset=utf-8");
                else
                    sendJson(res, {{"code", status}, {"msg", "fault injected"}, {"data", nullptr}}, status);
                // Needed for the custom body, since set_content() leaves the status alone.
                res.status = status;
                entry["fault"] = f.kind;
            }
        }
        if (!answered) {
            bool routed = false;
            for (const Route& r : _routes) {
                // HEAD is served by GET routes, as httplib passes both to its Get handlers.
                if (r.method != req.method && !(r.method == "GET" && req.method == "HEAD")) continue;
                if (r.label != "*" && r.label != label) continue;
                // Matches the entire path, so a pattern "/v1/user" does not take "/v1/user/7".
                // Captured groups reach the handler through req.matches.
                if (!std::regex_match(req.path, req.matches, r.re)) continue;
                routed = true;
                try {
                    r.handler(req, res);
                } catch (const std::exception& e) {
                    // Turned into a JSON answer here so that a failing handler still gets its log
                    // entry.
                    sendJson(res, {{"code", 500}, {"msg", std::string("server error: ") + e.what()}, {"data", nullptr}}, 500);
                }
                break;
            }
            if (!routed) sendJson(res, {{"code", 404}, {"msg", "no such endpoint"}, {"data", nullptr}}, 404);
        }
        entry["status"] = res.status;
        // Includes the time spent in injected delays.
        entry["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        std::lock_guard lock(_mutex);
        // Numbered under the same lock as the append, so the log is sorted by seq. The order is
        // that of completion: a delayed request gets a higher number than a quick one that arrived
        // after it.
        entry["seq"] = ++_seq;
        _log.push_back(std::move(entry));
        if (_log.size() > kMaxLogEntries) _log.erase(_log.begin(), _log.begin() + static_cast<long>(_log.size() - kMaxLogEntries));
    }

    // Admin API (README.md).
    void admin(const Request& req, Response& res) {
        const std::string path = req.path;
        if (path == "/__admin/log" && req.method == "GET") {
            // A client polls by passing the "last" of its previous answer and gets just the newer
            // entries. A missing or non-numeric value counts as 0 and returns everything still
            // held.
            long since = req.has_param("since") ? std::atol(req.get_param_value("since").c_str()) : 0;
            std::lock_guard lock(_mutex);
            json out = json::array();
            for (const auto& e : _log)
                if (e["seq"].get<long>() > since) out.push_back(e);
            sendJson(res, {{"entries", out}, {"last", _seq}});
        } else if (path == "/__admin/reset" && req.method == "POST") {
            std::lock_guard lock(_mutex);
            // The sequence counter is left running, so a client's "since" stays valid: if the last
            // entry was 41, the next one after a reset is 42.
            _log.clear();
            _faults.clear();
            sendJson(res, {{"ok", true}});
        } else if (path == "/__admin/fault" && req.method == "POST") {
            json j = parseJson(req.body);
            if (!j.is_object() || !j.contains("path") || !j.contains("kind")) {
                sendJson(res, {{"error", "need {path, kind}"}}, 400);
                return;
            }
            Fault f;
            f.pattern = j.value("path", "");
            f.label = j.value("host", "*");
            f.kind = j.value("kind", "");
            f.status = j.value("status", 500);
            f.delayMs = j.value("delayMs", 0);
            f.remaining = j.value("times", -1);
            // Serialised again as JSON, so a body given as "" becomes two quote characters, which
            // is not empty and is therefore sent instead of the default.
            f.body = j.contains("body") ? j["body"].dump() : "";
            if (f.kind != "status" && f.kind != "unauthorized" && f.kind != "delay") {
                sendJson(res, {{"error", "kind must be status, unauthorized or delay"}}, 400);
                return;
            }
            // Compiled before the lock is taken and before the fault is stored, so a bad pattern
            // yields a 400 and leaves the list unchanged.
            try {
                f.re = std::regex(f.pattern, std::regex::ECMAScript);
            } catch (const std::regex_error&) {
                sendJson(res, {{"error", "bad path pattern"}}, 400);
                return;
            }
            std::lock_guard lock(_mutex);
            f.id = ++_faultIds;
            _faults.push_back(f);
            sendJson(res, {{"id", f.id}});
        } else if (path == "/__admin/fault" && req.method == "DELETE") {
            // Drops every fault but keeps the log, unlike reset.
            std::lock_guard lock(_mutex);
            _faults.clear();
            sendJson(res, {{"ok", true}});
        } else if (path == "/__admin/info" && req.method == "GET") {
            sendJson(res, {{"name", _name}, {"port", port}, {"hostBase", _hostBase}, {"server", urlFor("")}, {"api", urlFor("api")}});
        } else {
            sendJson(res, {{"error", "unknown admin request"}}, 404);
        }
    }

private:
    // Builds the part of a log entry that is known before an answer exists. Both the raw and the
    // decoded path are recorded, since routes and faults match the raw one.
    json describe(const Request& req, const std::string& host, const std::string& label) const {
        json e = {{"name", _name}, {"method", req.method}, {"host", host}, {"label", label}, {"path", req.path},
                  {"decodedPath", rawPathDecoded(req.path)}, {"target", req.target}};
        json q = json::object();
        // A repeated parameter keeps its last value: "a=1&a=2" is logged as "2". The "target"
        // field still shows the full query.
        for (const auto& [k, v] : req.params) q[k] = v;
        e["query"] = q;
        e["remotePort"] = req.remote_port;  // one per connection
        e["authorization"] = req.get_header_value("Authorization");
        e["contentType"] = req.get_header_value("Content-Type");
        if (req.is_multipart_form_data()) {
            json parts = json::array();
            for (const auto& [k, f] : req.files) {
                json p = {{"name", f.name}, {"filename", f.filename}, {"contentType", f.content_type}, {"size", f.content.size()}};
                // Plain form fields are logged with their text; a part with a filename is an
                // upload and shows its size only.
                if (f.filename.empty() && utf8Text(f.content)) p["text"] = f.content;
                parts.push_back(p);
            }
            e["parts"] = parts;
            // The part names in the order they were sent.
            json order = json::array();
            std::string names = req.get_header_value(kPartOrderHeader);
            // Splits the list at commas: for "a,b" start goes 0, 2, 4 and yields "a" and "b". The
            // <= lets a trailing empty name through, so "a," yields "a" and "".
            for (std::size_t start = 0; !names.empty() && start <= names.size();) {
                const std::size_t end = std::min(names.find(',', start), names.size());
                order.push_back(names.substr(start, end - start));
                start = end + 1;
            }
            e["partOrder"] = order;
        } else if (utf8Text(req.body)) {
            e["body"] = req.body.size() > 65536 ? req.body.substr(0, 65536) : req.body;
        } else {
            e["bodySize"] = req.body.size();
        }
        return e;
    }

    static std::string rawPathDecoded(const std::string& raw) { return decode(raw); }

    // Looking up a fault also uses it up, so this must be called exactly once per request.
    std::vector<Fault> matchingFaults(const std::string& label, const std::string& path) {
        std::vector<Fault> out;
        std::lock_guard lock(_mutex);
        for (auto it = _faults.begin(); it != _faults.end();) {
            if ((it->label == "*" || it->label == label) && std::regex_search(path, it->re)) {
                out.push_back(*it);
                // With times 2, the first request lowers the count to 1 and the second to 0, which
                // removes the fault; that second request still gets it, as the copy was made
                // above. The default of -1 is never lowered.
                if (it->remaining > 0 && --it->remaining == 0) {
                    it = _faults.erase(it);
                    continue;
                }
            }
            ++it;
        }
        return out;
    }

    std::string _hostBase, _data, _media, _name;
    std::vector<Route> _routes;
    // Guards _faults, _faultIds, _log and _seq.
    std::mutex _mutex;
    std::vector<Fault> _faults;
    int _faultIds = 0;
    std::vector<json> _log;
    long _seq = 0;
};

// The thread works on the server through a plain pointer, so it has to be joined before the server
// is destroyed.
struct Listener {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
};

// Runs one TLS server per loopback address and can be started again after a stop. It keeps
// references, so the core and the TLS identity must outlive it. It has no lock of its own; main
// holds listenersMutex when it refuses, accepts or shuts down.
class Listeners {
public:
    Listeners(Core& core, TlsIdentity& tls) : _core(core), _tls(tls) {}

    // Binds 127.0.0.1 and ::1 on `port` (0: a free port both share); returns the port or 0.
    int start(int port) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto v4 = make();
            int p = port == 0 ? v4->bind_to_any_port("127.0.0.1") : (v4->bind_to_port("127.0.0.1", port) ? port : -1);
            if (p <= 0) {
                // A port asked for by number is not retried.
                if (port != 0) return 0;
                continue;
            }
            auto v6 = make();
            bool v6ok = v6->bind_to_port("::1", p);
            if (!v6ok) {
                if (port == 0 && ipv6Available()) continue;  // taken on ::1 only: pick another
                std::fprintf(stderr, "devserver: ::1 not available, serving 127.0.0.1 only\n");
                v6.reset();
            }
            // Threads start only once both binds are settled, so a retry never has a running
            // server to undo.
            run(std::move(v4));
            if (v6) run(std::move(v6));
            return p;
        }
        return 0;
    }

    void stop() {
        // All servers are told to stop before any is joined, so their open connections run out
        // side by side and not one after the other.
        for (auto& l : _listeners) l.server->stop();
        for (auto& l : _listeners)
            if (l.thread.joinable()) l.thread.join();
        _listeners.clear();
    }

private:
    // Tries ::1 on any port, which tells a port that is merely taken from a machine without IPv6.
    static bool ipv6Available() {
        httplib::Server probe;
        int p = probe.bind_to_any_port("::1");
        return p > 0;
    }

    // Builds a server that is not yet bound. Every pattern is ".*", so httplib does no routing and
    // each request reaches dispatch().
    std::unique_ptr<httplib::SSLServer> make() {
        auto svr = std::make_unique<httplib::SSLServer>(_tls.cert, _tls.key);
        auto h = [this](const Request& req, Response& res) { dispatch(req, res); };
        svr->Get(".*", h);
        // Posts are read here so that the parts of a multipart form are seen in the order sent
        // (the request's own table of parts is sorted by name).
        svr->Post(".*", [this](const Request& req, Response& res, const httplib::ContentReader& read) {
            // Reading through a ContentReader leaves the request's body and files unfilled, so
            // they are collected in a copy for the handlers.
            Request copy = req;
            if (req.is_multipart_form_data()) {
                std::string order;
                // The part now being received. Its content comes in chunks after its header, and
                // adding to the multimap leaves this iterator valid.
                auto current = copy.files.end();
                read(
                    [&](const httplib::MultipartFormData& part) {
                        order += (order.empty() ? "" : ",") + part.name;
                        current = copy.files.emplace(part.name, part);
                        return true;
                    },
                    [&](const char* data, size_t size) {
                        if (current != copy.files.end()) current->second.content.append(data, size);
                        return true;
                    });
                // Travels as a header because the request has no field for it; describe() splits
                // it again.
                copy.set_header(kPartOrderHeader, order);
            } else {
                read([&](const char* data, size_t size) {
                    copy.body.append(data, size);
                    return true;
                });
            }
            dispatch(copy, res);
        });
        svr->Put(".*", h);
        svr->Delete(".*", h);
        svr->Patch(".*", h);
        svr->Options(".*", h);
        svr->set_payload_max_length(64 * 1024 * 1024);
        svr->set_keep_alive_max_count(1000);
        svr->set_keep_alive_timeout(2);  // refusing waits for open connections to end
        svr->set_tcp_nodelay(true);      // headers and body go out in separate writes
        return svr;
    }

    // Admin calls bypass handle(), so they are neither logged nor touched by faults.
    void dispatch(const Request& req, Response& res) {
        if (req.path.rfind("/__admin/", 0) == 0) {
            _core.admin(req, res);
            return;
        }
        _core.handle(req, res);
    }

    // Expects a server that is already bound. Moving the Listener into the vector moves just the
    // owning pointer, so the address the thread uses stays valid.
    void run(std::unique_ptr<httplib::SSLServer> svr) {
        Listener l;
        l.server = std::move(svr);
        httplib::SSLServer* raw = l.server.get();
        l.thread = std::thread([raw] { raw->listen_after_bind(); });
        _listeners.push_back(std::move(l));
    }

    Core& _core;
    TlsIdentity& _tls;
    std::vector<Listener> _listeners;
};

}  // namespace
}  // namespace devserver

// Exits with 2 for bad arguments and 1 when startup fails. The order is fixed: signal mask,
// certificate, modules, admin listener, TLS listeners, and only then the READY line.
int main(int argc, char** argv) {
    using namespace devserver;
    int port = 0;
    std::string hostBase = "app.localhost", data = DEVSERVER_DATA_DIR, media = DEVSERVER_MEDIA_DIR, certOut, name = "devserver";
    std::vector<std::string> aliases;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument as the option's value and advances i past it, so the loop
        // does not read it as an option.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "devserver: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port") port = std::atoi(next().c_str());
        else if (a == "--host-base") hostBase = next();
        else if (a == "--data") data = next();
        else if (a == "--media") media = next();
        else if (a == "--cert-out") certOut = next();
        else if (a == "--name") name = next();
        else if (a == "--alias") aliases.push_back(next());
        else {
            std::fprintf(stderr, "devserver: unknown option %s\n", a.c_str());
            return 2;
        }
    }

    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Has to come before the first thread is created, because threads inherit the mask of their
    // creator.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up during a write then causes a write error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    TlsIdentity tls;
    try {
        // The wildcard covers "api.app.localhost" but not "app.localhost" itself, so both are
        // listed; aliases below get the same pair.
        std::vector<std::string> names = {hostBase, "*." + hostBase, "localhost"};
        for (const auto& a : aliases) {
            names.push_back(a);
            names.push_back("*." + a);
        }
        makeTlsIdentity(tls, hostBase, names);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "devserver: %s\n", e.what());
        return 1;
    }
    // Written before READY is printed, so a process that waits for that line can then load the
    // certificate.
    if (!certOut.empty()) {
        std::ofstream out(certOut, std::ios::binary | std::ios::trunc);
        out << tls.caPem;
        if (!out) {
            std::fprintf(stderr, "devserver: cannot write %s\n", certOut.c_str());
            return 1;
        }
    }

    Core core(hostBase, data, media, name);
    try {
        // Modules add their routes here, ahead of any listener, since handle() reads the routes
        // without a lock.
        for (const auto& [moduleName, init] : modules()) init(core);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "devserver: module failed to start: %s\n", e.what());
        return 1;
    }

    Listeners tlsListeners(core, tls);
    std::mutex listenersMutex;
    // Guarded by listenersMutex; makes a repeated refuse or accept harmless, as only a change of
    // state touches the listeners.
    bool refusing = false;

    // Plain-HTTP admin listener on 127.0.0.1: log, faults, reset, and refusing connections.
    httplib::Server admin;
    admin.Get("/__admin/.*", [&](const Request& req, Response& res) { core.admin(req, res); });
    admin.Delete("/__admin/.*", [&](const Request& req, Response& res) { core.admin(req, res); });
    admin.Post("/__admin/.*", [&](const Request& req, Response& res) {
        if (req.path == "/__admin/refuse" || req.path == "/__admin/accept") {
            std::lock_guard lock(listenersMutex);
            const bool refuse = req.path == "/__admin/refuse";
            if (refuse && !refusing) tlsListeners.stop();
            // On failure refusing stays true, so the client can send accept again later.
            if (!refuse && refusing && tlsListeners.start(core.port) == 0) {
                sendJson(res, {{"error", "port taken meanwhile"}}, 500);
                return;
            }
            refusing = refuse;
            sendJson(res, {{"ok", true}, {"refusing", refusing}});
            return;
        }
        core.admin(req, res);
    });
    int adminPort = admin.bind_to_any_port("127.0.0.1");
    if (adminPort <= 0) {
        std::fprintf(stderr, "devserver: cannot bind the admin port\n");
        return 1;
    }
    std::thread adminThread([&] { admin.listen_after_bind(); });

    core.port = tlsListeners.start(port);
    if (core.port == 0) {
        std::fprintf(stderr, "devserver: cannot listen on port %d\n", port);
        // The thread must be joined before returning, because destroying a joinable std::thread
        // terminates the process.
        admin.stop();
        adminThread.join();
        return 1;
    }
    std::printf("ADMIN %d\nREADY %d\n", adminPort, core.port);
    // Output to a pipe is buffered, so without the flush a parent process would keep waiting for
    // READY.
    std::fflush(stdout);
    std::fprintf(stderr, "devserver %s: %s (api %s), admin http://127.0.0.1:%d\n", name.c_str(), core.urlFor("").c_str(),
                 core.urlFor("api").c_str(), adminPort);

    int sig = 0;
    // The blocked signals are collected here instead of by a handler, so the shutdown below is
    // ordinary code that may lock and join.
    sigwait(&stopSignals, &sig);
    {
        // Waits for a refuse or accept in progress. If the listeners are already stopped, the list
        // is empty and stop() does nothing.
        std::lock_guard lock(listenersMutex);
        tlsListeners.stop();
    }
    admin.stop();
    adminThread.join();
    return 0;
}

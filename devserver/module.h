#pragma once
// The devserver's module interface. Each service the devserver fakes (the app server's
// REST API, the AI endpoints, the speech services, OCR, ...) is a module in its own file
// that registers routes when the server starts:
//
//   static void init(devserver::Context& ctx) {
//       ctx.route("POST", "api", R"(/api/Alicloud/Chat)", [](const devserver::Request& req, devserver::Response& res) {...});
//   }
//   DEVSERVER_MODULE(ai_chat, init)
//
// Routing is by method, host label and path. The host label is the first label of the
// request's Host name ("api" for "api.app.localhost", "nls-meta" for
// "nls-meta.localhost"); "*" matches any host. Patterns are ECMAScript regexes over the
// whole path (no query); capture groups are in `req.matches`.
//
// The path is matched as the client sent it, still percent-encoded, so that an encoded
// "/" stays inside its segment: `req.path` holds that raw path and the captures are raw
// too; decode a captured segment with `devserver::decode`. Query parameters in
// `req.params` are decoded.
//
// The core wraps every route with the request log and the fault table (refuse, status,
// delay, 401 per path), so modules never deal with either.
#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

using Request = httplib::Request;
using Response = httplib::Response;
using Handler = std::function<void(const Request&, Response&)>;

class Context {
public:
    virtual ~Context() = default;
    virtual void route(const std::string& method, const std::string& hostLabel, const std::string& pathPattern,
                       Handler handler) = 0;
    // Folder of the demo content (devserver/data in the source tree unless overridden).
    virtual std::string dataDir() const = 0;
    // https://<label>.<base host>:<port>, the address under which this instance serves `label`.
    virtual std::string urlFor(const std::string& hostLabel) const = 0;
    // Folder of the media made at build time (images, mp3s); the data folder when none.
    virtual std::string mediaDir() const { return dataDir(); }
    // This instance's name (--name), for replies that say who answered.
    virtual std::string instanceName() const { return {}; }
};

using ModuleInit = void (*)(Context&);

struct ModuleRegistrar {
    ModuleRegistrar(const char* name, ModuleInit init);
};

// Every registered module, in registration order.
const std::vector<std::pair<std::string, ModuleInit>>& modules();

// Percent-decodes one path segment ("+" stays "+").
std::string decode(const std::string& segment);

// Sends `body` as an application/json reply with `status`.
void sendJson(Response& res, const nlohmann::json& body, int status = 200);

// Reads a request body as JSON; a body that is not JSON gives a discarded value.
nlohmann::json parseJson(const std::string& body);

}  // namespace devserver

#define DEVSERVER_MODULE(name, fn) static ::devserver::ModuleRegistrar devserver_module_##name(#name, fn);

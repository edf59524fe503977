// Fake of the outside text-to-image service (host label "dashscope"): an asynchronous task
// is submitted (POST /api/v1/services/aigc/text2image/image-synthesis with
// "X-DashScope-Async: enable") and polled (GET /api/v1/tasks/{id}); a finished task lists its
// picture's address, served under /aigc-results/. A task runs for two polls and then succeeds,
// unless its description holds one of these marks:
//   [fail]       the task fails           [nopicture]  it succeeds without a picture address
//   [http]       the address is http://    [notimage]   the address serves bytes that are no image
//   [running]    it never finishes
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "devserver/ai_common.h"
#include "devserver/module.h"

namespace {

using namespace devserver;
using nlohmann::json;

struct Task {
    std::string mode;
    int polls = 0;
};

std::mutex mutex;
std::map<std::string, Task> tasks;
std::string mediaDir;

// Pictures are served by the host that was asked, as the client reached it.
std::string resultBase(const Request& req) { return "https://" + req.get_header_value("Host"); }

std::string modeOf(const std::string& prompt) {
    for (const char* mark : {"[fail]", "[nopicture]", "[http]", "[notimage]", "[running]"})
        if (prompt.find(mark) != std::string::npos) return mark;
    return "";
}

void submit(const Request& req, Response& res) {
    const std::string requestId = ai::uuid4();
    if (ai::bearer(req).empty())
        return sendJson(res, {{"code", "InvalidApiKey"}, {"message", "Invalid API-key provided."}, {"request_id", requestId}},
                        401);
    if (req.get_header_value("X-DashScope-Async") != "enable")
        return sendJson(res, {{"code", "AccessDenied"}, {"message", "current user api does not support synchronous calls"},
                              {"request_id", requestId}}, 403);
    const json body = parseJson(req.body);
    if (!body.is_object() || !body.contains("input") || !body["input"].is_object() || !body["input"].contains("prompt") ||
        !body["input"]["prompt"].is_string() || body["input"]["prompt"].get<std::string>().empty())
        return sendJson(res, {{"code", "InvalidParameter"}, {"message", "input.prompt is required"}, {"request_id", requestId}},
                        400);
    const std::string id = ai::uuid4();
    {
        std::lock_guard lock(mutex);
        tasks[id] = Task{modeOf(body["input"]["prompt"].get<std::string>()), 0};
    }
    sendJson(res, {{"output", {{"task_status", "PENDING"}, {"task_id", id}}}, {"request_id", requestId}});
}

void status(const Request& req, Response& res) {
    const std::string requestId = ai::uuid4();
    if (ai::bearer(req).empty())
        return sendJson(res, {{"code", "InvalidApiKey"}, {"message", "Invalid API-key provided."}, {"request_id", requestId}},
                        401);
    const std::string id = decode(req.matches[1].str());
    std::lock_guard lock(mutex);
    auto it = tasks.find(id);
    if (it == tasks.end())
        return sendJson(res, {{"output", {{"task_id", id}, {"task_status", "UNKNOWN"}}}, {"request_id", requestId}});
    Task& task = it->second;
    ++task.polls;
    json output{{"task_id", id}};
    if (task.mode == "[running]" || task.polls < 2) {
        output["task_status"] = task.polls < 2 ? "PENDING" : "RUNNING";
    } else if (task.mode == "[fail]") {
        output["task_status"] = "FAILED";
        output["code"] = "DataInspectionFailed";
        output["message"] = "Input data may contain inappropriate content.";
    } else {
        output["task_status"] = "SUCCEEDED";
        json results = json::array();
        if (task.mode == "[http]") {
            std::string base = resultBase(req);
            base.replace(0, 5, "http");  // https -> http
            results.push_back({{"url", base + "/aigc-results/" + id + ".png"}});
        } else if (task.mode == "[notimage]") {
            results.push_back({{"url", resultBase(req) + "/aigc-results/" + id + ".txt"}});
        } else if (task.mode == "[nopicture]") {
            results.push_back({{"code", "InternalError"}, {"message", "no picture"}});
        } else {
            results.push_back({{"url", resultBase(req) + "/aigc-results/" + id + ".png"}});
        }
        output["results"] = results;
    }
    sendJson(res, {{"output", output}, {"request_id", requestId}});
}

void result(const Request& req, Response& res) {
    const std::string ext = req.matches[2].str();
    if (ext == "txt") {
        res.set_content("this is not a picture", "image/png");  // claims to be one
        return;
    }
    std::ifstream in(mediaDir + "/images/chun_se15.jpg", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().empty()) {
        res.status = 404;
        return;
    }
    res.set_content(bytes.str(), "image/jpeg");
}

void init(Context& ctx) {
    mediaDir = ctx.mediaDir();
    ctx.route("POST", "dashscope", R"(/api/v1/services/aigc/text2image/image-synthesis)", submit);
    ctx.route("GET", "dashscope", R"(/api/v1/tasks/([^/]+))", status);
    ctx.route("GET", "dashscope", R"(/aigc-results/([0-9a-f-]+)\.(png|txt))", result);
}

}  // namespace

DEVSERVER_MODULE(ai_image_service, init)

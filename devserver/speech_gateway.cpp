// Fake of the cloud speech synthesis gateway (host label "nls-gateway"):
//  - GET  /stream/v1/tts        short text: answers the mp3 itself (audio/mpeg);
//  - POST /rest/v1/tts/async    long text: starts a task and answers its id;
//  - GET  /rest/v1/tts/async    the task's state: running (no audio address) until the
//                               audio is ready and has been polled once as running, then
//                               done with the address of the audio;
//  - GET  /tts/audio/<id>.mp3   the audio of a finished task.
// Requests need an app key and a token the fake token service issued. Failures of any
// step are injected with the core's fault table (status, delay, 401, or a replaced body
// such as {"error_code": 40000005} for a failing poll).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "devserver/ai_common.h"
#include "devserver/module.h"
#include "devserver/speech_engine.h"
#include "devserver/token_registry.h"

namespace {

using namespace devserver;
using nlohmann::json;

constexpr int kSuccess = 20000000;
constexpr size_t kShortTextLimit = 300;      // characters the short road accepts
constexpr size_t kLongTextLimit = 100000;

// Shared by the tasks() map and the thread that synthesizes. The two ids are set before the task
// is published and do not change; the other fields are read and written under tasksMutex().
struct Task {
    std::string id;
    std::string requestId;
    bool finished = false;  // synthesis ended (ok or not)
    // Set by the first poll that answers RUNNING; pollTask() withholds the audio address until
    // then.
    bool polledRunning = false;
    speech::Synthesis result;
};

std::mutex& tasksMutex() {
    static std::mutex m;
    return m;
}
// Use only with tasksMutex() held, as request handlers and synthesis threads run concurrently.
// Nothing erases an entry, so an audio address keeps working until the process ends.
std::map<std::string, std::shared_ptr<Task>>& tasks() {
    static std::map<std::string, std::shared_ptr<Task>> t;
    return t;
}

// Dropping the four dashes of a UUID leaves 32 hex digits, the length that the audio route's
// pattern demands of a task id.
std::string hexId() {
    std::string id = ai::uuid4();
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id;
}

// Counts UTF-8 code points, as the service counts characters.
size_t characters(const std::string& s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so each sequence counts once
    // through its lead byte. E4 B8 AD 61 is four bytes but two characters.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Here the body's "status" carries the service code, while the HTTP status travels only in the
// response line. The task_id is a fresh one with no task behind it.
void streamError(Response& res, int status, int code, const std::string& message) {
    sendJson(res, {{"task_id", hexId()}, {"result", ""}, {"status", code}, {"message", message}}, status);
}

// Unlike streamError(), the body's "status" repeats the HTTP status and the service code goes in
// "error_code". A caller that knows its task passes the task's request id; otherwise a new one is
// made.
void asyncError(Response& res, int status, int code, const std::string& message, const std::string& requestId = {}) {
    sendJson(res,
             {{"status", status}, {"error_code", code}, {"error_message", message},
              {"request_id", requestId.empty() ? hexId() : requestId}, {"data", nullptr}},
             status);
}

// Any non-empty app key passes; only the token is looked up, in the registry that the token
// service fills.
bool credentialsOk(const std::string& appkey, const std::string& token) {
    return !appkey.empty() && token::valid(token);
}

int intParam(const Request& req, const char* name, int fallback) {
    if (!req.has_param(name)) return fallback;
    try {
        // stoi throws on text that does not start with a number and on overflow, and both give the
        // fallback. Trailing characters are ignored, so "12abc" reads as 12.
        return std::stoi(req.get_param_value(name));
    } catch (...) {
        return fallback;
    }
}

void shortSynthesis(const Request& req, Response& res) {
    const std::string appkey = req.get_param_value("appkey");
    const std::string tokenText = req.get_param_value("token");
    const std::string text = req.get_param_value("text");
    if (!credentialsOk(appkey, tokenText)) return streamError(res, 403, 40000001, "The token is invalid!");
    if (req.has_param("format") && req.get_param_value("format") != "mp3")
        return streamError(res, 400, 40000002, "only mp3 is served here");
    if (text.empty()) return streamError(res, 400, 40000002, "text is empty");
    if (characters(text) > kShortTextLimit) return streamError(res, 400, 40000004, "text is too long for this road");
    // Runs inside the request, so the client waits for both child processes. That is why this road
    // takes short texts only.
    const auto audio = speech::synthesize(text, intParam(req, "speech_rate", 0), intParam(req, "sample_rate", 16000));
    if (!audio.ok) return streamError(res, 500, 50000000, audio.error);
    res.status = 200;
    res.set_content(audio.mp3, "audio/mpeg");
}

void startTask(const Context& ctx, const Request& req, Response& res) {
    (void)ctx;
    const json body = parseJson(req.body);
    if (body.is_discarded() || !body.is_object()) return asyncError(res, 400, 40000002, "body is not JSON");
    const json header = body.value("header", json::object());
    const json payload = body.value("payload", json::object());
    // The type check matters because value() throws on anything but an object; a payload of
    // another type is treated as an empty request and refused below for its missing text.
    const json ttsRequest = payload.is_object() ? payload.value("tts_request", json::object()) : json::object();
    // Gives an empty string for a missing key, a value that is not a string or a parent that is
    // not an object, so the checks below need handle only the empty case.
    const auto textOf = [](const json& obj, const char* key) {
        return obj.is_object() && obj.contains(key) && obj[key].is_string() ? obj[key].get<std::string>() : std::string();
    };
    if (!credentialsOk(textOf(header, "appkey"), textOf(header, "token")))
        return asyncError(res, 403, 40000001, "The token is invalid!");
    const std::string text = textOf(ttsRequest, "text");
    if (text.empty()) return asyncError(res, 400, 40000002, "tts_request.text is empty");
    if (characters(text) > kLongTextLimit) return asyncError(res, 400, 40000004, "text is too long");
    if (!textOf(ttsRequest, "format").empty() && textOf(ttsRequest, "format") != "mp3")
        return asyncError(res, 400, 40000002, "only mp3 is served here");
    // tts_request is known to be an object by now, since any other type would have given an empty
    // text and returned above.
    const int rate = ttsRequest.value("speech_rate", 0);
    const int sampleRate = ttsRequest.value("sample_rate", 16000);

    auto task = std::make_shared<Task>();
    task->id = hexId();
    task->requestId = hexId();
    {
        // The task enters the map before the thread starts and before the reply names its id, so a
        // client that polls at once finds it.
        std::lock_guard lock(tasksMutex());
        tasks()[task->id] = task;
    }
    // The lambda owns copies of its inputs and a share of the task, because it outlives this
    // request.
    std::thread([task, text, rate, sampleRate] {
        // Synthesis runs without the lock, so polls and other tasks are not held up; the lock is
        // taken only to store the outcome. result and finished change under one lock, so no reader
        // sees finished without its result.
        auto result = speech::synthesize(text, rate, sampleRate);
        std::lock_guard lock(tasksMutex());
        task->result = std::move(result);
        task->finished = true;
    }).detach();
    sendJson(res, {{"status", 200}, {"error_code", kSuccess}, {"error_message", "SUCCESS"},
                   {"request_id", task->requestId}, {"data", {{"task_id", task->id}}}});
}

void pollTask(const Context& ctx, const Request& req, Response& res) {
    if (!credentialsOk(req.get_param_value("appkey"), req.get_param_value("token")))
        return asyncError(res, 403, 40000001, "The token is invalid!");
    std::shared_ptr<Task> task;
    {
        // Held only for the lookup. The shared pointer keeps the task alive after the lock is
        // released; the second lock below covers the fields that the synthesis thread writes.
        std::lock_guard lock(tasksMutex());
        auto it = tasks().find(req.get_param_value("task_id"));
        if (it != tasks().end()) task = it->second;
    }
    if (!task) return asyncError(res, 400, 40000004, "task not found");
    std::lock_guard lock(tasksMutex());
    // A failure is reported on the first poll after it happens, with no need for a running answer
    // first. The HTTP status stays 200 and the error_code tells the client.
    if (task->finished && !task->result.ok)
        return asyncError(res, 200, 41020001, "synthesis failed: " + task->result.error, task->requestId);
    json data = {{"task_id", task->id}, {"audio_address", nullptr}, {"notify_custom", nullptr}, {"sentences", nullptr}};
    std::string message = "RUNNING";
    // A task is seen running at least once before it is reported done.
    if (task->finished && task->polledRunning) {
        data["audio_address"] = ctx.urlFor("nls-gateway") + "/tts/audio/" + task->id + ".mp3";
        message = "SUCCESS";
    } else {
        task->polledRunning = true;
    }
    sendJson(res, {{"status", 200}, {"error_code", kSuccess}, {"error_message", message},
                   {"request_id", task->requestId}, {"data", data}});
}

void taskAudio(const Request& req, Response& res) {
    std::lock_guard lock(tasksMutex());
    auto it = tasks().find(req.matches[1].str());
    // An unknown id, a task still running and a failed one all give the same 404. Whether the task
    // was polled is not considered.
    if (it == tasks().end() || !it->second->finished || !it->second->result.ok) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    res.status = 200;
    res.set_content(it->second->result.mp3, "audio/mpeg");
}

void init(Context& ctx) {
    // The handlers keep this pointer, so the Context must outlive the routes registered here.
    Context* c = &ctx;
    ctx.route("GET", "nls-gateway", R"(/stream/v1/tts)", shortSynthesis);
    ctx.route("POST", "nls-gateway", R"(/rest/v1/tts/async)",
              [c](const Request& req, Response& res) { startTask(*c, req, res); });
    ctx.route("GET", "nls-gateway", R"(/rest/v1/tts/async)",
              [c](const Request& req, Response& res) { pollTask(*c, req, res); });
    // The capture group is the task id that taskAudio() reads as matches[1]; a change to the form
    // of hexId() must be matched here.
    ctx.route("GET", "nls-gateway", R"(/tts/audio/([0-9a-f]{32})\.mp3)", taskAudio);
}

}  // namespace

DEVSERVER_MODULE(speech_gateway, init)

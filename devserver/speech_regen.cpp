// The app server's voice regeneration for a work (host label "api"):
// POST /api/Alicloud/Speech with {"CCode", "Voice", "WenAn", "UserId", "WorkId", "Source",
// "Lang"}. The text is spoken for real (espeak-ng, lame) and the audio is attached to the
// work through the server's own audio upload, so the work names it and the served-files
// route hands it out like any uploaded audio. The reply's data names the new file under
// "audioZh" or "audioEn" (the other one empty). Failures are injected with the fault table.
#include "devserver/ai_common.h"
#include "devserver/module.h"
#include "devserver/speech_engine.h"

namespace {

using namespace devserver;
using nlohmann::json;

json envelope(int code, const std::string& msg, const json& data = nullptr) {
    return {{"code", code}, {"msg", msg}, {"data", data}};
}

long long intField(const json& body, const char* key) {
    if (!body.contains(key)) return 0;
    const json& v = body[key];
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_string()) {
        try {
            return std::stoll(v.get<std::string>());
        } catch (...) {
        }
    }
    return 0;
}

std::string textField(const json& body, const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

void regenerate(const Context& ctx, const Request& req, Response& res) {
    const json body = parseJson(req.body);
    if (body.is_discarded() || !body.is_object()) return sendJson(res, envelope(1, "请求格式错误"), 400);
    const std::string text = textField(body, "WenAn");
    const std::string lang = textField(body, "Lang") == "en" ? "en" : "zh";
    const long long workId = intField(body, "WorkId");
    if (text.empty()) return sendJson(res, envelope(1, "文本为空"));
    if (workId < 1) return sendJson(res, envelope(1, "作品不存在"));

    const auto audio = speech::synthesize(text, 0, 16000);
    if (!audio.ok) return sendJson(res, envelope(1, "语音生成失败: " + audio.error));

    // Attach it to the work as the server does with any uploaded audio.
    httplib::Client self(ctx.urlFor("api"));
    self.enable_server_certificate_verification(false);  // this very process
    self.set_connection_timeout(10);
    self.set_read_timeout(30);
    httplib::Headers headers;
    if (req.has_header("Authorization")) headers.emplace("Authorization", req.get_header_value("Authorization"));
    const std::string voice = textField(body, "Voice");
    const httplib::MultipartFormDataItems items = {
        {"File", audio.mp3, "voice_" + (voice.empty() ? std::string("default") : voice) + "_workid" + std::to_string(workId) + "_" + lang + ".mp3",
         "audio/mpeg"},
        {"WorkId", std::to_string(workId), "", ""},
        {"Lang", lang, "", ""},
    };
    auto attached = self.Put("/api/PublishWork/" + std::to_string(workId), headers, items);
    if (!attached || attached->status != 200) return sendJson(res, envelope(1, "音频保存失败"), 500);
    const json reply = parseJson(attached->body);
    if (reply.is_discarded() || reply.value("code", -1) != 0 || !reply["data"].is_string())
        return sendJson(res, envelope(1, reply.is_object() ? reply.value("msg", std::string("音频保存失败")) : "音频保存失败"));
    const std::string name = reply["data"].get<std::string>();
    sendJson(res, envelope(0, "success", {{"audioZh", lang == "zh" ? name : ""}, {"audioEn", lang == "en" ? name : ""}}));
}

void init(Context& ctx) {
    Context* c = &ctx;
    ctx.route("POST", "api", R"(/api/Alicloud/Speech)",
              [c](const Request& req, Response& res) { regenerate(*c, req, res); });
}

}  // namespace

DEVSERVER_MODULE(speech_regen, init)

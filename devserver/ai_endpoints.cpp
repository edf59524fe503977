// Fakes of the app server's AI endpoints (host label "api"): /api/Alicloud/Chat,
// /api/Alicloud/Vision and /api/Alicloud/ImageGen, answering in the envelope
// {"code", "msg", "data"}. The chat answer is built from the question and comes in the
// shapes the real server uses per provider channel: plain text ("gemini", "ali",
// "baidu"), a chat-completion JSON text ("gpt", "kimi") and a chat-completion JSON text
// whose content is itself one ("deeps"). A question about a formula gets a markdown answer
// with TeX. The vision answer recognises the posted picture with Tesseract. Per-source
// failures: POST /__ai/fail (ai_common.h); per-path failures: the core's fault table.
#include <allheaders.h>

#include <mutex>

#include "devserver/ai_common.h"
#include "devserver/module.h"
#include "devserver/ocr_engine.h"

namespace {

using namespace devserver;
using nlohmann::json;

// These are the values chat and vision accept as "Source". A new channel also needs a branch in
// displayName, or its answers carry the name returned on that function's last line, and chat sends
// it plain text unless it gets a case there.
const char* kChannels[] = {"gpt", "gemini", "deeps", "ali", "kimi", "baidu"};

bool knownChannel(const std::string& s) {
    for (const char* c : kChannels)
        if (s == c) return true;
    return false;
}

// The last return serves "baidu" and would serve an unknown channel too, so chat and vision call
// this only after knownChannel has accepted the source.
std::string displayName(const std::string& s) {
    if (s == "gpt") return "ChatGPT";
    if (s == "gemini") return "Gemini";
    if (s == "deeps") return "Deepseek";
    if (s == "ali") return "阿里千问";
    if (s == "kimi") return "Kimi";
    return "文言一心";
}

// The code travels in the body and no HTTP status is passed on, so a client has to look at "code"
// to tell a refused request from an answer.
void envelope(Response& res, int code, const std::string& msg, const json& data) {
    sendJson(res, {{"code", code}, {"msg", msg}, {"data", data}});
}

// Returns the JSON object; chat and vision dump it to text because their "data" is a string, not a
// nested object. The token counts are fixed and only need to add up: 12 + 34 = 46.
json completion(const std::string& content, const std::string& model) {
    return {{"id", "chatcmpl-" + ai::uuid4()},
            {"object", "chat.completion"},
            {"created", ai::nowSeconds()},
            {"model", model},
            {"choices", json::array({{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", content}, {"refusal", nullptr}}},
                                      {"logprobs", nullptr},
                                      {"finish_reason", "stop"}}})},
            {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 34}, {"total_tokens", 46}}},
            {"system_fingerprint", "fp_devserver"}};
}

// A plain substring search that minds case: "equation" is found, "Equation" is not.
bool mentionsFormula(const std::string& q) {
    for (const char* w : {"公式", "方程", "formula", "equation", "勾股"})
        if (q.find(w) != std::string::npos) return true;
    return false;
}

// The formula test comes first and its answer leaves out the system instruction; only the ordinary
// answer repeats it, and only when one was given.
std::string chatAnswer(const std::string& source, const std::string& system, const std::string& question) {
    if (mentionsFormula(question)) {
        return "## 解答\n\n你的问题：" + question +
               "\n\n**勾股定理**：直角三角形两条直角边的平方和等于斜边的平方，即 $a^2 + b^2 = c^2$。\n\n"
               "一元二次方程 $ax^2 + bx + c = 0$ 的求根公式：\n\n$$x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}$$\n\n"
               "- 当 $b^2 - 4ac > 0$ 时有两个不等实根\n- 当 $b^2 - 4ac = 0$ 时有两个相等实根\n";
    }
    std::string answer = "（" + displayName(source) + "）关于“" + question + "”：这是开发服务器根据你的问题给出的回答。";
    if (!system.empty()) answer += "\n\n（按要求：" + system + "）";
    return answer;
}

// The request is checked in full before failureFor is asked, so a malformed request gets its 400
// even while a failure is set for the channel.
void chat(const Request& req, Response& res) {
    const json body = parseJson(req.body);
    if (!body.is_object() || !body.contains("Source") || !body["Source"].is_string() || !body.contains("Messages") ||
        !body["Messages"].is_array())
        return envelope(res, 400, "请求格式错误", nullptr);
    const std::string source = body["Source"];
    if (!knownChannel(source)) return envelope(res, 400, "不支持的模型: " + source, nullptr);
    // The last message of each role wins. With user "A", assistant "B", user "C" the question is
    // "C"; the earlier turns are checked for form but do not enter the answer.
    std::string system, question;
    for (const auto& m : body["Messages"]) {
        if (!m.is_object() || !m.contains("role") || !m["role"].is_string() || !m.contains("content") ||
            !m["content"].is_string())
            return envelope(res, 400, "消息格式错误", nullptr);
        const std::string role = m["role"];
        if (role != "system" && role != "user" && role != "assistant") return envelope(res, 400, "未知角色: " + role, nullptr);
        if (role == "system") system = m["content"];
        if (role == "user") question = m["content"];
    }
    // This catches a list without a user message as well as one whose last user message is empty.
    if (question.empty()) return envelope(res, 400, "没有问题", nullptr);

    // A mode other than the three tested below falls through to the normal answer.
    const std::string fail = ai::failureFor("Chat", source);
    if (fail == "code") return envelope(res, 500, displayName(source) + " 暂时不可用", nullptr);
    if (fail == "empty") return envelope(res, 0, "success", "");
    // Code 0 with JSON text that breaks off: the envelope parses and reports success, and only a
    // client that parses "data" as a completion meets the error.
    if (fail == "garbage") return envelope(res, 0, "success", "{\"choices\": [");

    const std::string answer = chatAnswer(source, system, question);
    if (source == "gpt" || source == "kimi") return envelope(res, 0, "success", completion(answer, source).dump());
    // The answer is wrapped twice. A client parses "data", takes choices[0].message.content, and
    // has to parse that text once more to reach the answer.
    if (source == "deeps") {
        const std::string inner = completion(answer, "deepseek-chat").dump();
        return envelope(res, 0, "success", completion(inner, "deepseek-chat").dump());
    }
    envelope(res, 0, "success", answer);
}

void vision(const Request& req, Response& res) {
    const json body = parseJson(req.body);
    // The object test sits inside the loop because nothing has checked the body yet. A body that
    // is no object is therefore reported as lacking the first key, "CCode".
    for (const char* key : {"CCode", "Prompt", "Base64", "Source"})
        if (!body.is_object() || !body.contains(key) || !body[key].is_string())
            return envelope(res, 400, std::string("缺少字段 ") + key, nullptr);
    const std::string source = body["Source"];
    if (!knownChannel(source)) return envelope(res, 400, "不支持的模型: " + source, nullptr);
    std::string image;
    if (!ai::base64Decode(body["Base64"], image)) return envelope(res, 400, "图片不是Base64", nullptr);

    // Looked up after the Base64 check but before recognition, so a forced failure needs decodable
    // Base64 but not a readable picture.
    const std::string fail = ai::failureFor("Vision", source);
    if (fail == "code") return envelope(res, 500, displayName(source) + " 暂时不可用", nullptr);
    // Here "empty" means a well-formed completion with empty content, whereas chat sends an empty
    // "data" text for the same mode.
    if (fail == "empty") return envelope(res, 0, "success", completion("", source).dump());
    if (fail == "garbage") return envelope(res, 0, "success", "not json");

    std::vector<ocr::Region> regions;
    std::string err;
    if (!ocr::recognise(image, regions, err)) return envelope(res, 400, "图片无法识别: " + err, nullptr);
    const std::string text = ocr::joinLines(regions);
    // A picture without text is no error; the answer then holds a placeholder in place of the
    // lines.
    std::string answer = "（" + displayName(source) + "）图片中的文字：\n" + (text.empty() ? "（没有文字）" : text);
    if (!body["Prompt"].get<std::string>().empty()) answer += "\n\n针对“" + body["Prompt"].get<std::string>() + "”的回答见上。";
    // The recognised text goes out as a completion wrapped once for each channel, unlike chat,
    // where the shape depends on the source.
    envelope(res, 0, "success", completion(answer, source).dump());
}

// A small picture for a text: a gradient coloured by the text's digest, PNG.
std::string drawPicture(const std::string& text) {
    const std::string digest = ai::sha256Hex(text);
    // Reads byte i of the digest from its two hex digits: for a digest starting "1fa0", byteAt(0)
    // is 31 and byteAt(1) is 160. Bytes 0 to 4 are used, well within the 64 digits.
    auto byteAt = [&](int i) { return std::stoi(digest.substr(i * 2, 2), nullptr, 16); };
    const int w = 320, h = 200;
    Pix* pix = pixCreate(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A weighted mean of two digest bytes, so it stays within 0 to 255. With bytes 100 and
            // 200 the middle column, x = 160, gets (100 * 160 + 200 * 160) / 320 = 150.
            const int r = (byteAt(0) * (w - x) + byteAt(3) * x) / w;
            const int g = (byteAt(1) * (h - y) + byteAt(4) * y) / h;
            // Blue is a sum, not a mean, and can reach 255 + 79 + 49 = 383, hence the modulo.
            const int b = (byteAt(2) + x / 4 + y / 4) % 256;
            l_uint32 v = 0;
            composeRGBPixel(r, g, b, &v);
            pixSetPixel(pix, x, y, v);
        }
    l_uint8* data = nullptr;
    size_t size = 0;
    // Leptonica allocates the buffer for the PNG. The bytes are copied into the string first, and
    // then the buffer goes back through lept_free, the library's own release function.
    pixWriteMem(&data, &size, pix, IFF_PNG);
    pixDestroy(&pix);
    std::string out(reinterpret_cast<char*>(data), size);
    lept_free(data);
    return out;
}

// Guards the map returned by pictures(); hold it for each access, as requests may run at the same
// time. Both are function-local statics, built on first use.
std::mutex& picturesMutex() {
    static std::mutex m;
    return m;
}
// Finished PNGs by id. They live in memory and nothing removes them, so an address works until the
// process ends.
std::map<std::string, std::string>& pictures() {
    static std::map<std::string, std::string> p;
    return p;
}

// The three POST routes ask only for a non-empty bearer value, not for a particular key. Their 401
// is sent as the HTTP status as well as in the body.
void init(Context& ctx) {
    ctx.route("POST", "api", R"(/api/Alicloud/Chat)", [](const Request& req, Response& res) {
        if (ai::bearer(req).empty()) return sendJson(res, {{"code", 401}, {"msg", "未授权"}, {"data", nullptr}}, 401);
        chat(req, res);
    });
    ctx.route("POST", "api", R"(/api/Alicloud/Vision)", [](const Request& req, Response& res) {
        if (ai::bearer(req).empty()) return sendJson(res, {{"code", 401}, {"msg", "未授权"}, {"data", nullptr}}, 401);
        vision(req, res);
    });
    // The handler keeps ctx by reference, so ctx has to outlive the routes.
    ctx.route("POST", "api", R"(/api/Alicloud/ImageGen)", [&ctx](const Request& req, Response& res) {
        if (ai::bearer(req).empty()) return sendJson(res, {{"code", 401}, {"msg", "未授权"}, {"data", nullptr}}, 401);
        const json body = parseJson(req.body);
        for (const char* key : {"Source", "WenAn", "Lang", "userId", "MyWorkCategory"})
            if (!body.is_object() || !body.contains(key) || !body[key].is_string())
                return envelope(res, 400, std::string("缺少字段 ") + key, nullptr);
        if (body["WenAn"].get<std::string>().empty()) return envelope(res, 400, "文案为空", nullptr);
        // The first 16 hex digits of the digest fit the pattern of the picture route below. The
        // same text and source give the same address again; another source gives another address
        // with the same picture, since the drawing depends on the text alone.
        const std::string id = ai::sha256Hex(body["WenAn"].get<std::string>() + body["Source"].get<std::string>()).substr(0, 16);
        {
            // Looking up and storing happen under one lock, so two equal requests at once draw the
            // picture once. The block ends before the reply is written.
            std::lock_guard lock(picturesMutex());
            if (!pictures().count(id)) pictures()[id] = drawPicture(body["WenAn"]);
        }
        envelope(res, 0, "success", ctx.urlFor("api") + "/aiimages/" + id + ".png");
    });
    ctx.route("GET", "api", R"(/aiimages/([0-9a-f]{16})\.png)", [](const Request& req, Response& res) {
        std::lock_guard lock(picturesMutex());
        auto it = pictures().find(req.matches[1].str());
        if (it == pictures().end()) return sendJson(res, {{"error", "no such picture"}}, 404);
        res.set_content(it->second, "image/png");
    });
}

}  // namespace

DEVSERVER_MODULE(ai_endpoints, init)

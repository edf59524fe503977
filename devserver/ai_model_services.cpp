// Fakes of the outside model services called directly by the app: the text-generation
// service (host label "dashscope", POST /api/v1/services/aigc/text-generation/generation)
// and the chat-completions service (host label "openai", POST /v1/chat/completions).
// Both check the bearer key as the real services do and answer in their reply shapes;
// the chat-completions fake reads the posted picture with Tesseract.
#include "devserver/ai_common.h"
#include "devserver/module.h"
#include "devserver/ocr_engine.h"

namespace {

using namespace devserver;
using nlohmann::json;

// The request id is made before anything can fail, so refusals carry one as well as answers. The
// key is compared before the body is parsed, so a wrong key gets 401 even with a broken body.
void textGeneration(const Request& req, Response& res) {
    const std::string requestId = ai::uuid4();
    if (!ai::sameSecret(ai::bearer(req), ai::credentials().aliQianWenAppkey))
        return sendJson(res, {{"code", "InvalidApiKey"}, {"message", "Invalid API-key provided."}, {"request_id", requestId}},
                        401);
    const json body = parseJson(req.body);
    // Answers with 400 and returns nothing, which lets the checks below end the handler with
    // "return bad(...)".
    auto bad = [&](const std::string& why) {
        sendJson(res, {{"code", "InvalidParameter"}, {"message", why}, {"request_id", requestId}}, 400);
    };
    // The body is const, and operator[] on a const JSON object must not meet a missing key. Each
    // contains() test therefore has to stand before the access it protects.
    if (!body.is_object() || !body.contains("model") || !body["model"].is_string()) return bad("Model not specified");
    if (!body.contains("input") || !body["input"].is_object() || !body["input"].contains("messages") ||
        !body["input"]["messages"].is_array() || body["input"]["messages"].empty())
        return bad("Input messages is required");
    // Texts in the order sent. A role must be present as a string, but its value plays no part in
    // what follows.
    std::vector<std::string> contents;
    for (const auto& m : body["input"]["messages"]) {
        if (!m.is_object() || !m.contains("role") || !m["role"].is_string() || !m.contains("content") ||
            !m["content"].is_string())
            return bad("Invalid message");
        contents.push_back(m["content"]);
    }
    // Selects the reply shape: "message" gives a choices list, while anything else, including no
    // parameters at all, gives the flat text form.
    const bool messageFormat = body.contains("parameters") && body["parameters"].is_object() &&
                               body["parameters"].value("result_format", "") == "message";
    // Position decides, not role: the last message is the question and the first is the
    // instruction. With system, user, assistant, user the two middle ones are ignored; a single
    // message is a question without an instruction.
    const std::string question = contents.back();
    const std::string instruction = contents.size() > 1 ? contents.front() : "";
    std::string answer = "（通义千问）关于“" + question + "”：这是开发服务器根据你的问题给出的回答。";
    if (!instruction.empty()) answer += "\n\n（按要求：" + instruction + "）";
    // A rough count of one token per three bytes, which is one per Chinese character in UTF-8:
    // "你好" is 6 bytes and counts as 2. The total is summed from these two numbers so that the
    // usage block agrees with itself.
    const int in = static_cast<int>(question.size() + instruction.size()) / 3, out = static_cast<int>(answer.size()) / 3;
    json output = messageFormat
                      ? json{{"choices", json::array({{{"finish_reason", "stop"},
                                                       {"message", {{"role", "assistant"}, {"content", answer}}}}})}}
                      : json{{"text", answer}, {"finish_reason", "stop"}};
    sendJson(res, {{"output", output},
                   {"usage", {{"total_tokens", in + out}, {"output_tokens", out}, {"input_tokens", in}}},
                   {"request_id", requestId}});
}

// Accepts text, a picture or both. The messages are reduced to one prompt and one picture, and the
// picture, if there is one, is recognised before the answer is put together.
void chatCompletions(const Request& req, Response& res) {
    const std::string key = ai::bearer(req);
    if (!ai::sameSecret(key, ai::credentials().openAiKey)) {
        
        return sendJson(res,
                        {{"error",
                          {{"message", "Incorrect API key provided. You can find your API key at your account page."},
                           {"type", "invalid_request_error"},
                           {"param", nullptr},
                           {"code", "invalid_api_key"}}}},
                        401);
    }
    // The same error object as for a wrong key, but with a null code and status 400.
    auto bad = [&](const std::string& why) {
        sendJson(res, {{"error", {{"message", why}, {"type", "invalid_request_error"}, {"param", nullptr}, {"code", nullptr}}}},
                 400);
    };
    const json body = parseJson(req.body);
    if (!body.is_object() || !body.contains("model") || !body["model"].is_string()) return bad("you must provide a model parameter");
    if (!body.contains("messages") || !body["messages"].is_array() || body["messages"].empty())
        return bad("'messages' is a required property");
    // Later values replace earlier ones across all messages, whatever their role. A picture from
    // an earlier message is kept when a later message brings only text.
    std::string prompt, image;
    for (const auto& m : body["messages"]) {
        if (!m.is_object() || !m.contains("content")) return bad("Invalid message");
        // Content comes in two forms: a plain string, or a list of typed parts handled below.
        if (m["content"].is_string()) {
            prompt = m["content"];
            continue;
        }
        if (!m["content"].is_array()) return bad("Invalid content");
        for (const auto& part : m["content"]) {
            const std::string type = part.value("type", "");
            if (type == "text" && part.contains("text") && part["text"].is_string()) {
                prompt = part["text"];
            } else if (type == "image_url" && part.contains("image_url") && part["image_url"].is_object()) {
                const std::string url = part["image_url"].value("url", "");
                // In "data:image/png;base64,AAAA" the marker is found at 14 and the data begins 8
                // characters further on, at 22. The test for npos has to come before substr,
                // because npos + 8 wraps round to 7 and would cut the text at a wrong place. A
                // picture given as an ordinary web address is refused.
                const auto comma = url.find(";base64,");
                if (url.rfind("data:image/", 0) != 0 || comma == std::string::npos ||
                    !ai::base64Decode(url.substr(comma + 8), image))
                    return bad("Invalid image URL: expected a base64 data URL");
            } else {
                return bad("Invalid content part");
            }
        }
    }
    std::string answer;
    // Still empty means that no picture bytes were posted, and the answer is then built from the
    // prompt alone.
    if (!image.empty()) {
        std::vector<ocr::Region> regions;
        std::string err;
        // The recogniser's own error text is dropped; the client gets a fixed message with status
        // 400.
        if (!ocr::recognise(image, regions, err)) return bad("You uploaded an unsupported image.");
        const std::string text = ocr::joinLines(regions);
        answer = "图片中的题目：\n" + (text.empty() ? "（没有文字）" : text) + "\n\n" + prompt + "：请根据上下文填写空格。";
    } else {
        answer = "关于“" + prompt + "”的回答。";
    }
    // The model name is echoed from the request without being checked against a list. The usage
    // numbers are constants that add up: 100 + 40 = 140.
    sendJson(res, {{"id", "chatcmpl-" + ai::uuid4()},
                   {"object", "chat.completion"},
                   {"created", ai::nowSeconds()},
                   {"model", body["model"]},
                   {"choices", json::array({{{"index", 0},
                                             {"message", {{"role", "assistant"}, {"content", answer}, {"refusal", nullptr}}},
                                             {"logprobs", nullptr},
                                             {"finish_reason", "stop"}}})},
                   {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 40}, {"total_tokens", 140}}},
                   {"system_fingerprint", "fp_devserver"}});
}

// The image service fake uses the "dashscope" label too, so paths added here must not collide with
// its paths.
void init(Context& ctx) {
    ctx.route("POST", "dashscope", R"(/api/v1/services/aigc/text-generation/generation)", textGeneration);
    ctx.route("POST", "openai", R"(/v1/chat/completions)", chatCompletions);
}

}  // namespace

DEVSERVER_MODULE(ai_model_services, init)

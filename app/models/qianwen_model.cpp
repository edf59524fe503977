/*
 * Decodes the nested reply from the top down, each level checking that it has an object before
 * reading its keys, and encodes it the same way. firstContent then walks output, choices and
 * message to the answer text, giving none when a step is missing.
 */
#include "models/qianwen_model.h"

#include "models/ai_json.h"

using nlohmann::ordered_json;
using namespace ai_json;

QianwenModel::Message QianwenModel::Message::fromJson(const ordered_json& j) {
    requireObject(j, "message");
    // The initialisers follow the declaration order of the fields. Both are optional text, so
    // swapping them would still compile and exchange role and content.
    return Message{optString(j, "role"), optString(j, "content")};
}

ordered_json QianwenModel::Message::toJson() const {
    // The ai_json:: prefix is needed because the member toJson hides the namespace functions of
    // the same name.
    return ordered_json{{"role", ai_json::toJson(role)}, {"content", ai_json::toJson(content)}};
}

QianwenModel::Choices QianwenModel::Choices::fromJson(const ordered_json& j) {
    requireObject(j, "choice");
    Choices c;
    c.finishReason = optString(j, "finish_reason");
    if (const ordered_json* m = optObject(j, "message")) c.message = Message::fromJson(*m);
    return c;
}

ordered_json QianwenModel::Choices::toJson() const {
    // Starts as JSON null and becomes an object with the first key. "finish_reason" is written
    // unconditionally, so the result is an object even without a message.
    ordered_json j;
    j["finish_reason"] = ai_json::toJson(finishReason);
    if (message) j["message"] = message->toJson();
    return j;
}

QianwenModel::Output QianwenModel::Output::fromJson(const ordered_json& j) {
    requireObject(j, "output");
    Output o;
    o.choices = optModels<Choices>(j, "choices");
    return o;
}

ordered_json QianwenModel::Output::toJson() const {
    // Made an object explicitly, because without choices no key is written and a default value
    // would come out as null instead of {}.
    ordered_json j = ordered_json::object();
    if (choices) j["choices"] = ai_json::toJson(*choices);
    return j;
}

QianwenModel::Usage QianwenModel::Usage::fromJson(const ordered_json& j) {
    requireObject(j, "usage");
    // The order is total, output, input, as the struct declares them; the three share one type, so
    // the compiler would not notice a mix-up.
    return Usage{optInt(j, "total_tokens"), optInt(j, "output_tokens"), optInt(j, "input_tokens")};
}

ordered_json QianwenModel::Usage::toJson() const {
    return ordered_json{{"total_tokens", ai_json::toJson(totalTokens)},
                        {"output_tokens", ai_json::toJson(outputTokens)},
                        {"input_tokens", ai_json::toJson(inputTokens)}};
}

QianwenModel QianwenModel::fromJson(const ordered_json& j) {
    requireObject(j, "reply");
    QianwenModel q;
    if (const ordered_json* o = optObject(j, "output")) q.output = Output::fromJson(*o);
    if (const ordered_json* u = optObject(j, "usage")) q.usage = Usage::fromJson(*u);
    q.requestId = optString(j, "request_id");
    return q;
}

ordered_json QianwenModel::toJson() const {
    ordered_json j = ordered_json::object();
    if (output) j["output"] = output->toJson();
    if (usage) j["usage"] = usage->toJson();
    j["request_id"] = ai_json::toJson(requestId);
    return j;
}

std::optional<QString> QianwenModel::firstContent() const {
    // An empty choices list counts as no answer here, whereas GPTVision::firstContent throws for
    // it.
    if (!output || !output->choices || output->choices->empty()) return std::nullopt;
    const Choices& first = output->choices->front();
    if (!first.message) return std::nullopt;
    return first.message->content;
}

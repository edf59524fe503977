/*
 * Decodes a chat-completion reply into nested records and writes it back. Text is parsed first,
 * then each level checks that it has an object and hands its nested objects and lists to the next
 * level. A wrong type at any depth throws AiJsonError and no partial reply is returned.
 * firstContent() then picks the answer text out of the decoded reply.
 */
#include "models/gpt_vision.h"

#include "models/ai_json.h"

using nlohmann::ordered_json;
using namespace ai_json;

GPTVision::Message GPTVision::Message::fromJson(const ordered_json& j) {
    requireObject(j, "message");
    Message m;
    m.role = optString(j, "role");
    m.content = optString(j, "content");
    // A reply with any non-null "refusal" fails the whole decoding instead of giving a message
    // without content.
    requireNull(j, "refusal");
    return m;
}

ordered_json GPTVision::Message::toJson() const {
    // The namespace is spelled out because inside a member function the plain name toJson finds
    // the member and hides the free functions.
    return ordered_json{{"role", ai_json::toJson(role)}, {"content", ai_json::toJson(content)}, {"refusal", nullptr}};
}

GPTVision::Choices GPTVision::Choices::fromJson(const ordered_json& j) {
    requireObject(j, "choice");
    Choices c;
    c.index = optInt(j, "index");
    if (const ordered_json* m = optObject(j, "message")) c.message = Message::fromJson(*m);
    requireNull(j, "logprobs");
    c.finishReason = optString(j, "finish_reason");
    return c;
}

ordered_json GPTVision::Choices::toJson() const {
    ordered_json j;
    j["index"] = ai_json::toJson(index);
    // An unset message drops its key, whereas an unset index or finish reason is written as null.
    if (message) j["message"] = message->toJson();
    j["logprobs"] = nullptr;
    j["finish_reason"] = ai_json::toJson(finishReason);
    return j;
}

GPTVision::Usage GPTVision::Usage::fromJson(const ordered_json& j) {
    requireObject(j, "usage");
    // Filled by position: the order of the reads must match the order of the members.
    return Usage{optInt(j, "prompt_tokens"), optInt(j, "completion_tokens"), optInt(j, "total_tokens")};
}

ordered_json GPTVision::Usage::toJson() const {
    return ordered_json{{"prompt_tokens", ai_json::toJson(promptTokens)},
                        {"completion_tokens", ai_json::toJson(completionTokens)},
                        {"total_tokens", ai_json::toJson(totalTokens)}};
}

GPTVision GPTVision::fromJson(const ordered_json& j) {
    requireObject(j, "reply");
    GPTVision v;
    v.id = optString(j, "id");
    v.object = optString(j, "object");
    v.created = optInt(j, "created");
    v.model = optString(j, "model");
    // Every element is decoded, so one malformed choice fails the reply even though firstContent()
    // uses the first alone.
    v.choices = optModels<Choices>(j, "choices");
    if (const ordered_json* u = optObject(j, "usage")) v.usage = Usage::fromJson(*u);
    v.systemFingerprint = optString(j, "system_fingerprint");
    return v;
}

GPTVision GPTVision::fromJsonText(const QString& text) {
    ordered_json j;
    try {
        j = ordered_json::parse(text.toStdString());
    } catch (const std::exception& e) {
        // Turns the parser's exception into AiJsonError, so callers have one type to catch.
        // fromJson() runs outside the try, which keeps its type errors free of the "not JSON"
        // prefix.
        throw AiJsonError(std::string("not JSON: ") + e.what());
    }
    return fromJson(j);
}

ordered_json GPTVision::toJson() const {
    ordered_json j;
    j["id"] = ai_json::toJson(id);
    j["object"] = ai_json::toJson(object);
    j["created"] = ai_json::toJson(created);
    j["model"] = ai_json::toJson(model);
    if (choices) j["choices"] = ai_json::toJson(*choices);
    if (usage) j["usage"] = usage->toJson();
    j["system_fingerprint"] = ai_json::toJson(systemFingerprint);
    return j;
}

// No value means that the choices, the first message or its content were absent or null; an empty
// content string is returned as a value.
std::optional<QString> GPTVision::firstContent() const {
    if (!choices) return std::nullopt;
    // A list that is present but empty throws, unlike an absent one, and front() below relies on
    // this check.
    if (choices->empty()) throw AiJsonError("\"choices\" is empty");
    const Choices& first = choices->front();
    if (!first.message) return std::nullopt;
    return first.message->content;
}

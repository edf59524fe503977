/*
 * Converts the request records to and from JSON. Reading first checks for an object, then takes
 * each field as a mandatory string, so a record is either complete or an AiJsonError is thrown.
 */
#include "models/ai_model.h"

#include "models/ai_json.h"

using nlohmann::ordered_json;

namespace {
std::string s(const QString& v) { return v.toStdString(); }
// An absent key and an explicit null both end here as "is missing"; an empty string counts as
// present and is returned.
QString req(const ordered_json& j, const char* key) {
    auto v = ai_json::optString(j, key);
    if (!v) throw AiJsonError(std::string("\"") + key + "\" is missing");
    return *v;
}
}  // namespace

ordered_json GptMessage::toJson() const { return ordered_json{{"role", s(role)}, {"content", s(content)}}; }

GptMessage GptMessage::fromJson(const ordered_json& j) {
    ai_json::requireObject(j, "message");
    return GptMessage{req(j, "role"), req(j, "content")};
}

ordered_json AiModel::toJson() const {
    return ordered_json{{"CCode", s(CCode)}, {"Prompt", s(Prompt)}, {"Base64", s(Base64)}, {"Source", s(Source)}};
}

AiModel AiModel::fromJson(const ordered_json& j) {
    ai_json::requireObject(j, "AiModel");
    // Filled by position, so the reads follow the member order, Source before Base64, although
    // toJson() writes Base64 first.
    return AiModel{req(j, "CCode"), req(j, "Prompt"), req(j, "Source"), req(j, "Base64")};
}

ordered_json VoiceAiModel::toJson() const {
    // Writes the literal "CN", so a changed CCode member has no effect on the request.
    return ordered_json{{"CCode", "CN"},         {"Voice", s(Voice)},   {"WenAn", s(WenAn)}, {"UserId", UserId},
                        {"WorkId", WorkId},      {"Source", s(Source)}, {"Lang", s(Lang)}};
}

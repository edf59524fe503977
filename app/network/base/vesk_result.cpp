/*
 * Converts the reply envelope between JSON and three optional fields, checking the kind of each
 * value before it is read.
 */
#include "network/base/vesk_result.h"

#include "models/model_json.h"

namespace {
const nlohmann::ordered_json* member(const nlohmann::ordered_json& json, const char* key) {
    auto it = json.find(key);
    // An absent key and a null value both give nullptr, so the field stays unset. The pointer
    // refers into `json` and must not outlive it.
    return it == json.end() || it->is_null() ? nullptr : &*it;
}
}  // namespace

vesk_result vesk_result::fromJson(const nlohmann::ordered_json& json) {
    // Without this check an array or a number would pass as an envelope with nothing set, because
    // find() finds no key in them.
    if (!json.is_object()) throw ModelTypeError("vesk_result: not a JSON object");
    vesk_result r;
    if (const auto* v = member(json, "msg")) {
        if (!v->is_string()) throw ModelTypeError("vesk_result: \"msg\" is not a text");
        r.msg = QString::fromStdString(v->get<std::string>());
    }
    if (const auto* v = member(json, "code")) {
        // Signed and unsigned integers pass; 0.0 and "0" throw.
        if (!v->is_number_integer()) throw ModelTypeError("vesk_result: \"code\" is not an integer");
        r.code = v->get<qint64>();
    }
    if (const auto* v = member(json, "data")) {
        if (!v->is_string()) throw ModelTypeError("vesk_result: \"data\" is not a text");
        r.data = QString::fromStdString(v->get<std::string>());
    }
    return r;
}

nlohmann::ordered_json vesk_result::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // Unset is written as null, which fromJson reads back as unset.
    j["msg"] = msg ? nlohmann::ordered_json(msg->toStdString()) : nlohmann::ordered_json(nullptr);
    j["code"] = code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json(nullptr);
    j["data"] = data ? nlohmann::ordered_json(data->toStdString()) : nlohmann::ordered_json(nullptr);
    return j;
}

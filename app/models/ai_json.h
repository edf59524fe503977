#pragma once
// Type-checked reads for the AI and OCR reply models: an absent or null key gives no value,
// a value of another type fails the whole decoding with AiJsonError.
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_export.h"

class APP_EXPORT AiJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace ai_json {

using json = nlohmann::ordered_json;

// The object itself must be a JSON object.
APP_EXPORT void requireObject(const json& j, const char* what);
APP_EXPORT std::optional<QString> optString(const json& j, const char* key);
APP_EXPORT std::optional<int64_t> optInt(const json& j, const char* key);
// The value under `key` when it is present and not null; it must be an object.
APP_EXPORT const json* optObject(const json& j, const char* key);
// The value under `key` when it is present and not null; it must be a list.
APP_EXPORT const json* optList(const json& j, const char* key);
// Fails unless the key is absent or null.
APP_EXPORT void requireNull(const json& j, const char* key);

inline json toJson(const std::optional<QString>& v) { return v ? json(v->toStdString()) : json(nullptr); }
inline json toJson(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }
inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// The list under `key`, each element read with T::fromJson, when present and not null (it
// must be a list).
template <typename T>
std::optional<std::vector<T>> optModels(const json& j, const char* key) {
    const json* list = optList(j, key);
    if (!list) return std::nullopt;
    std::vector<T> out;
    for (const auto& e : *list) out.push_back(T::fromJson(e));
    return out;
}
// The list of the elements' toJson().
template <typename T>
json toJson(const std::vector<T>& items) {
    json list = json::array();
    for (const auto& e : items) list.push_back(e.toJson());
    return list;
}

}  // namespace ai_json

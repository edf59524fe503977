#pragma once
// Strict readers and writers shared by the JSON records: a value is either absent/null or
// of the field's JSON type; anything else fails the whole read with ModelTypeError.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "app_export.h"

class APP_EXPORT ModelTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace model_json {

using Json = nlohmann::ordered_json;

// The value under `key` of the object `j`, or null when the key is absent or its value is null:
// the one rule for "no value" in every record.
APP_EXPORT const Json* find(const Json& j, const char* key);

// Throws ModelTypeError unless `j` is a JSON object.
APP_EXPORT void requireObject(const Json& j, const char* model);

APP_EXPORT std::optional<qint64> readInt(const Json& j, const char* key);
APP_EXPORT std::optional<QString> readString(const Json& j, const char* key);
APP_EXPORT std::optional<bool> readBool(const Json& j, const char* key);

APP_EXPORT Json write(const std::optional<qint64>& v);
APP_EXPORT Json write(const std::optional<QString>& v);
APP_EXPORT Json write(const std::optional<bool>& v);
APP_EXPORT Json write(const std::optional<double>& v);

inline QString toQString(const std::string& s) { return QString::fromStdString(s); }

}  // namespace model_json

/*
 * Checks JSON values strictly and turns them into optionals, and turns optionals back into JSON.
 * The readers go through find for the "no value" rule and through fail for a mismatch, so the
 * records share one behaviour and one error type.
 */
#include "models/model_json.h"

#include <limits>

namespace model_json {

namespace {
[[noreturn]] void fail(const char* key, const char* wanted, const Json& v) {
    throw ModelTypeError(std::string("type error: \"") + key + "\" is a " + v.type_name() + ", expected " + wanted);
}
}  // namespace

// The pointer refers into `j` and must not outlive it. On a non-object the lookup finds nothing,
// so without requireObject first a list would read as a record with no values.
const Json* find(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

void requireObject(const Json& j, const char* model) {
    if (!j.is_object()) throw ModelTypeError(std::string("type error: ") + model + " needs a JSON object, got " + j.type_name());
}

std::optional<qint64> readInt(const Json& j, const char* key) {
    const Json* v = find(j, key);
    if (!v) return std::nullopt;
    // The unsigned case comes first because is_number_integer is also true for unsigned values.
    // 9223372036854775807 passes, while 9223372036854775808 would turn negative in the cast and is
    // refused.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) fail(key, "a 64-bit integer", *v);
        return qint64(u);
    }
    if (v->is_number_integer()) return qint64(v->get<std::int64_t>());
    // Floating-point values end here too, so 3.0 is refused although it is whole.
    fail(key, "an integer", *v);
}

std::optional<QString> readString(const Json& j, const char* key) {
    const Json* v = find(j, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, "a string", *v);
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> readBool(const Json& j, const char* key) {
    const Json* v = find(j, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, "a boolean", *v);
    return v->get<bool>();
}

Json write(const std::optional<qint64>& v) { return v ? Json(std::int64_t(*v)) : Json(nullptr); }
Json write(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }
Json write(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }
Json write(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace model_json

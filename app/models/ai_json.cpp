/*
 * Looks up one key of a parsed reply and checks the JSON type before converting. The lookup yields
 * null for an absent or null key, which the readers pass on as no value; a present value of the
 * wrong type goes to one shared throwing helper. Object and list readers return a pointer into the
 * caller's document, so that document must outlive the result.
 */
#include "models/ai_json.h"

#include "models/model_json.h"

namespace ai_json {

namespace {
// Never returns, so callers may convert right after the check. A string under "index" gives:
// "index" is string, expected integer.
[[noreturn]] void typeError(const char* key, const char* expected, const json& v) {
    throw AiJsonError(std::string("\"") + key + "\" is " + v.type_name() + ", expected " + expected);
}
const json* present(const json& j, const char* key) { return model_json::find(j, key); }
}  // namespace

void requireObject(const json& j, const char* what) {
    if (!j.is_object()) throw AiJsonError(std::string(what) + " is " + j.type_name() + ", expected object");
}

std::optional<QString> optString(const json& j, const char* key) {
    const json* v = present(j, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) typeError(key, "string", *v);
    return QString::fromStdString(v->get<std::string>());
}

std::optional<int64_t> optInt(const json& j, const char* key) {
    const json* v = present(j, key);
    if (!v) return std::nullopt;
    // Tests the JSON number kind, not its value: 3 passes, while 3.0 is a float and throws.
    if (!v->is_number_integer()) typeError(key, "integer", *v);
    return v->get<int64_t>();
}

const json* optObject(const json& j, const char* key) {
    const json* v = present(j, key);
    if (v && !v->is_object()) typeError(key, "object", *v);
    return v;
}

const json* optList(const json& j, const char* key) {
    const json* v = present(j, key);
    if (v && !v->is_array()) typeError(key, "list", *v);
    return v;
}

void requireNull(const json& j, const char* key) {
    if (const json* v = present(j, key)) typeError(key, "null", *v);
}

}  // namespace ai_json

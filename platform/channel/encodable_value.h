/*
 * Holds one value of a method call or reply in a variant, from null to nested lists and maps.
 * Implicit constructors let plain C++ values be passed where a channel value is expected, and as()
 * or tryAs() read them back by exact type. The position of an alternative in the variant is also
 * its rank in the order, so moving one changes how map keys sort.
 */
#pragma once
// Values carried over method channels by the standard codec.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/export.h"

namespace platform {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

class FERROLUX_PLATFORM_EXPORT EncodableValue {
public:
    using Variant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                                 EncodableList, EncodableMap>;

    EncodableValue() = default;
    EncodableValue(std::monostate) {}
    EncodableValue(bool v) : _v(v) {}
    EncodableValue(int32_t v) : _v(v) {}
    EncodableValue(int64_t v) : _v(v) {}
    EncodableValue(double v) : _v(v) {}
    EncodableValue(std::string v) : _v(std::move(v)) {}
    // Without this overload a string literal would convert to bool, since that conversion outranks
    // the one to std::string. The pointer must not be null.
    EncodableValue(const char* v) : _v(std::string(v)) {}
    EncodableValue(std::vector<uint8_t> v) : _v(std::move(v)) {}
    EncodableValue(EncodableList v) : _v(std::move(v)) {}
    EncodableValue(EncodableMap v) : _v(std::move(v)) {}

    const Variant& variant() const { return _v; }
    size_t index() const { return _v.index(); }

    bool isNull() const { return std::holds_alternative<std::monostate>(_v); }
    template <typename T> bool is() const { return std::holds_alternative<T>(_v); }
    // Throws std::bad_variant_access when another type is held, int32 against int64 included;
    // tryAs() gives null instead.
    template <typename T> const T& as() const { return std::get<T>(_v); }
    template <typename T> const T* tryAs() const { return std::get_if<T>(&_v); }

    // An int32 or int64 widened to 64 bits; throws std::bad_variant_access otherwise.
    int64_t longValue() const;

    // Total order (type first, then value) so values can key a map.
    bool operator<(const EncodableValue& other) const;
    bool operator==(const EncodableValue& other) const;
    bool operator!=(const EncodableValue& other) const { return !(*this == other); }

private:
    Variant _v;
};

}  // namespace platform

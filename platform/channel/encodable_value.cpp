/*
 * Gives channel values one recursive order, by type index and then by content, and derives
 * equality from it so that map keys and == agree.
 */
#include "platform/channel/encodable_value.h"

namespace platform {

int64_t EncodableValue::longValue() const {
    if (const auto* v = tryAs<int32_t>()) return *v;
    return as<int64_t>();
}

namespace {
// Needs just < on the elements. A proper prefix is less: [1] < [1, 2], while [2] against [1, 9] is
// settled as false by the first pair.
template <typename It> bool lexLess(It a, It aEnd, It b, It bEnd) {
    for (; a != aEnd && b != bEnd; ++a, ++b) {
        if (*a < *b) return true;
        if (*b < *a) return false;
    }
    return a == aEnd && b != bEnd;
}
}  // namespace

bool EncodableValue::operator<(const EncodableValue& other) const {
    // The held type outranks the number: int32 100 sorts before int64 1, and int32 5 and int64 5
    // are different keys.
    if (index() != other.index()) return index() < other.index();
    return std::visit(
        [&](const auto& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            const T& b = other.as<T>();
            if constexpr (std::is_same_v<T, std::monostate>) {
                return false;
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return lexLess(a.begin(), a.end(), b.begin(), b.end());
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                auto ia = a.begin(), ib = b.begin();
                for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
                    // Entries come in key order, and a key decides before its value, so {1: 9} <
                    // {2: 0}.
                    if (ia->first < ib->first) return true;
                    if (ib->first < ia->first) return false;
                    if (ia->second < ib->second) return true;
                    if (ib->second < ia->second) return false;
                }
                return ia == a.end() && ib != b.end();
            } else {
                return a < b;
            }
        },
        _v);
}

bool EncodableValue::operator==(const EncodableValue& other) const { return !(*this < other) && !(other < *this); }

}  // namespace platform

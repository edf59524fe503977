/*
 * Writes values as a tag byte followed by their payload and reads them back, and wraps them into
 * method calls and reply envelopes. writeValue() appends to one growing buffer and readValue()
 * moves one position through the input, both recursing into lists and maps. Padding is counted
 * from the start of that buffer, so an envelope and the values in it must share it. Readers check
 * the remaining length before they touch bytes and report bad input as CodecError; the
 * whole-message decoders also refuse bytes left over.
 */
#include "platform/channel/standard_codec.h"

#include <bit>
#include <cstring>

namespace platform {
namespace {

// The typed int32, int64 and float lists have no writer here: they are accepted on input and go
// out again as a plain list. A byte not listed, such as 5, is refused as an unknown type.
enum Tag : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

// Copies the bytes in native order, which the assertion above pins to little-endian: int32 1
// becomes 01 00 00 00.
template <typename T> void putRaw(ByteBuffer& out, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

// Sizes below 254 take one byte; 254 and 255 announce a 16-bit or 32-bit size. 253 is FD, 300 is
// FE 2C 01, and 70000 is FF 70 11 01 00.
void putSize(ByteBuffer& out, size_t size) {
    if (size < 254) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        putRaw<uint16_t>(out, static_cast<uint16_t>(size));
    } else {
        out.push_back(255);
        putRaw<uint32_t>(out, static_cast<uint32_t>(size));
    }
}

// Pads up to the next multiple, counted from the buffer's start: at size 2 an alignment of 8 adds
// 6 bytes.
void align(ByteBuffer& out, size_t alignment) {
    while (out.size() % alignment != 0) out.push_back(0);
}

// Subtracting instead of adding `pos + n` keeps a huge `n` from wrapping around and passing the
// check.
void need(const ByteBuffer& in, size_t pos, size_t n) {
    if (pos > in.size() || in.size() - pos < n) throw CodecError("message truncated");
}

template <typename T> T getRaw(const ByteBuffer& in, size_t& pos) {
    need(in, pos, sizeof(T));
    T v;
    std::memcpy(&v, in.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
}

size_t getSize(const ByteBuffer& in, size_t& pos) {
    uint8_t b = getRaw<uint8_t>(in, pos);
    if (b < 254) return b;
    if (b == 254) return getRaw<uint16_t>(in, pos);
    return getRaw<uint32_t>(in, pos);
}

// Mirrors align(): from position 10 with alignment 8 it skips 6 to reach 16. The padding's content
// is not looked at.
void skipAlign(const ByteBuffer& in, size_t& pos, size_t alignment) {
    size_t mod = pos % alignment;
    if (mod) {
        need(in, pos, alignment - mod);
        pos += alignment - mod;
    }
}

template <typename T> EncodableValue readTypedList(const ByteBuffer& in, size_t& pos) {
    size_t n = getSize(in, pos);
    skipAlign(in, pos, sizeof(T));
    // Checked before reserve(), so a count larger than the message can hold allocates nothing.
    // Dividing avoids an overflow in `n * sizeof(T)`.
    if (n > (in.size() - pos) / sizeof(T)) throw CodecError("message truncated");
    EncodableList list;
    list.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        T v = getRaw<T>(in, pos);
        // EncodableValue has no float alternative, so the value is widened to double.
        if constexpr (std::is_same_v<T, float>) list.emplace_back(static_cast<double>(v));
        else list.emplace_back(v);
    }
    return list;
}

}  // namespace

void StandardMessageCodec::writeValue(ByteBuffer& out, const EncodableValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, int32_t>) {
                out.push_back(kInt32);
                putRaw<int32_t>(out, v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                out.push_back(kInt64);
                putRaw<int64_t>(out, v);
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(kFloat64);
                // The padding goes between tag and payload: a lone double takes 1 + 7 + 8 = 16
                // bytes.
                align(out, 8);
                putRaw<double>(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.push_back(kString);
                putSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                out.push_back(kUint8List);
                putSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                out.push_back(kList);
                putSize(out, v.size());
                for (const auto& e : v) writeValue(out, e);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                out.push_back(kMap);
                putSize(out, v.size());
                for (const auto& [k, e] : v) {
                    writeValue(out, k);
                    writeValue(out, e);
                }
            }
        },
        value.variant());
}

EncodableValue StandardMessageCodec::readValue(const ByteBuffer& in, size_t& pos, int depth) {
    uint8_t tag = getRaw<uint8_t>(in, pos);
    // The outermost container has depth 0, so 256 levels pass and the next list or map is refused;
    // plain values at that depth are still read.
    if ((tag == kList || tag == kMap) && depth >= kMaxNesting)
        throw CodecError("values nested deeper than " + std::to_string(kMaxNesting) + " levels");
    switch (tag) {
    case kNull: return EncodableValue();
    case kTrue: return EncodableValue(true);
    case kFalse: return EncodableValue(false);
    case kInt32: return EncodableValue(getRaw<int32_t>(in, pos));
    case kInt64: return EncodableValue(getRaw<int64_t>(in, pos));
    case kFloat64:
        skipAlign(in, pos, 8);
        return EncodableValue(getRaw<double>(in, pos));
    case kString: {
        size_t n = getSize(in, pos);
        need(in, pos, n);
        std::string s(reinterpret_cast<const char*>(in.data() + pos), n);
        pos += n;
        return EncodableValue(std::move(s));
    }
    case kUint8List: {
        size_t n = getSize(in, pos);
        need(in, pos, n);
        std::vector<uint8_t> b(in.begin() + static_cast<long>(pos), in.begin() + static_cast<long>(pos + n));
        pos += n;
        return EncodableValue(std::move(b));
    }
    case kInt32List: return readTypedList<int32_t>(in, pos);
    case kInt64List: return readTypedList<int64_t>(in, pos);
    case kFloat64List: return readTypedList<double>(in, pos);
    case kFloat32List: return readTypedList<float>(in, pos);
    case kList: {
        size_t n = getSize(in, pos);
        EncodableList list;
        // No reserve here: the count is unchecked, but an element takes at least one byte, so a
        // false count ends in a CodecError when the input runs out.
        for (size_t i = 0; i < n; ++i) list.push_back(readValue(in, pos, depth + 1));
        return EncodableValue(std::move(list));
    }
    case kMap: {
        size_t n = getSize(in, pos);
        EncodableMap map;
        for (size_t i = 0; i < n; ++i) {
            // Read in its own statement because an assignment evaluates its right side first,
            // which would swap key and value. A repeated key keeps the last value.
            EncodableValue k = readValue(in, pos, depth + 1);
            map[std::move(k)] = readValue(in, pos, depth + 1);
        }
        return EncodableValue(std::move(map));
    }
    default: throw CodecError("unknown value type " + std::to_string(tag));
    }
}

ByteBuffer StandardMessageCodec::encode(const EncodableValue& value) {
    ByteBuffer out;
    writeValue(out, value);
    return out;
}

EncodableValue StandardMessageCodec::decode(const ByteBuffer& bytes) {
    size_t pos = 0;
    EncodableValue v = readValue(bytes, pos);
    if (pos != bytes.size()) throw CodecError("trailing bytes after value");
    return v;
}

ByteBuffer StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    ByteBuffer out;
    StandardMessageCodec::writeValue(out, EncodableValue(call.method));
    StandardMessageCodec::writeValue(out, call.arguments);
    return out;
}

// Name and arguments stand one after the other with no header, so the position left by the first
// read is where the second begins.
MethodCall StandardMethodCodec::decodeMethodCall(const ByteBuffer& bytes) {
    size_t pos = 0;
    EncodableValue name = StandardMessageCodec::readValue(bytes, pos);
    const auto* s = name.tryAs<std::string>();
    if (!s) throw CodecError("method name is not a string");
    MethodCall call{*s, StandardMessageCodec::readValue(bytes, pos)};
    if (pos != bytes.size()) throw CodecError("trailing bytes after method call");
    return call;
}

ByteBuffer StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
    // Braces give one byte of value 0, the success mark; parentheses would give an empty buffer
    // and lose the mark.
    ByteBuffer out{0};
    StandardMessageCodec::writeValue(out, value);
    return out;
}

ByteBuffer StandardMethodCodec::encodeErrorEnvelope(const std::string& code, const std::string& message,
                                                    const EncodableValue& details) {
    ByteBuffer out{1};
    StandardMessageCodec::writeValue(out, EncodableValue(code));
    // An empty message travels as null and decodes to an empty one again.
    StandardMessageCodec::writeValue(out, message.empty() ? EncodableValue() : EncodableValue(message));
    StandardMessageCodec::writeValue(out, details);
    return out;
}

MethodReply StandardMethodCodec::decodeEnvelope(const ByteBuffer& bytes) {
    MethodReply reply;
    if (bytes.empty()) return reply;
    size_t pos = 1;
    if (bytes[0] == 0) {
        reply.kind = MethodReply::Kind::Success;
        reply.value = StandardMessageCodec::readValue(bytes, pos);
    } else if (bytes[0] == 1) {
        reply.kind = MethodReply::Kind::Error;
        EncodableValue code = StandardMessageCodec::readValue(bytes, pos);
        EncodableValue message = StandardMessageCodec::readValue(bytes, pos);
        reply.value = StandardMessageCodec::readValue(bytes, pos);
        if (const auto* c = code.tryAs<std::string>()) reply.errorCode = *c;
        else throw CodecError("error code is not a string");
        // Null or another type leaves the message empty; just the code must be a string.
        if (const auto* m = message.tryAs<std::string>()) reply.errorMessage = *m;
    } else {
        throw CodecError("invalid envelope");
    }
    if (pos != bytes.size()) throw CodecError("trailing bytes after envelope");
    return reply;
}

}  // namespace platform

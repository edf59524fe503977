#pragma once
// The standard message and method codecs: the binary value encoding and the method
// call / reply envelopes shared by both ends of a method channel.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/channel/encodable_value.h"
#include "platform/export.h"

namespace platform {

using ByteBuffer = std::vector<uint8_t>;

class FERROLUX_PLATFORM_EXPORT CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// A decoded reply. `notImplemented` is set for an empty reply.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented } kind = Kind::NotImplemented;
    EncodableValue value;         // success value, or error details
    std::string errorCode;
    std::string errorMessage;
};

class FERROLUX_PLATFORM_EXPORT StandardMessageCodec {
public:
    static ByteBuffer encode(const EncodableValue& value);
    static EncodableValue decode(const ByteBuffer& bytes);  // throws CodecError

    // Lists and maps nested deeper than this are refused with a CodecError: decoding and
    // destroying a value recurses once per level.
    static constexpr int kMaxNesting = 256;

    static void writeValue(ByteBuffer& out, const EncodableValue& value);
    // `depth`: how many lists and maps enclose the value being read.
    static EncodableValue readValue(const ByteBuffer& in, size_t& pos, int depth = 0);
};

class FERROLUX_PLATFORM_EXPORT StandardMethodCodec {
public:
    static ByteBuffer encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const ByteBuffer& bytes);  // throws CodecError

    static ByteBuffer encodeSuccessEnvelope(const EncodableValue& value);
    static ByteBuffer encodeErrorEnvelope(const std::string& code, const std::string& message,
                                          const EncodableValue& details = {});
    static MethodReply decodeEnvelope(const ByteBuffer& bytes);  // empty -> NotImplemented
};

}  // namespace platform

/*
 * Pins down the binary message format from both directions. The parameterised round trips show
 * that encoding and decoding agree with each other, alone and inside calls and envelopes. The
 * golden tests compare with bytes written by hand, which catches a change made to both directions
 * at once. The malformed and deeply nested inputs check that bad bytes end in CodecError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/channel/standard_codec.h"

using namespace platform;

namespace {

// Taking ints lets numbers and characters stand in one list without casts; a value above 255 would
// keep just its low byte.
ByteBuffer Bytes(std::initializer_list<int> values) {
    ByteBuffer out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Adds the bare characters with no tag, size or terminator, so the caller writes the tag and size
// first.
void AppendText(ByteBuffer& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// The name becomes part of the test's name, so it must be unique in the suite and use only
// letters, digits and underscores.
struct RoundTripCase {
    const char* name;
    EncodableValue value;
};

class CodecRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTrip, DecodesToTheSameValueAlone) {
    const EncodableValue& v = GetParam().value;
    EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(v)), v);
}

TEST_P(CodecRoundTrip, DecodesToTheSameValueInsideEveryEnvelope) {
    // After an odd number of leading bytes, so the alignment of doubles is exercised too.
    const EncodableValue& v = GetParam().value;
    // The bytes before the value differ per wrapper: 3 for this call (7, 1, 'm'), 1 for a success
    // and 9 for the error (1, then 3 for "E" and 5 for "msg"). A double's tag after 3 bytes ends
    // at offset 4, so 4 padding bytes follow; after 1 or 9 bytes it takes 6.
    const MethodCall call = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall({"m", v}));
    EXPECT_EQ(call.method, "m");
    EXPECT_EQ(call.arguments, v);
    const MethodReply ok = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(v));
    EXPECT_EQ(ok.kind, MethodReply::Kind::Success);
    EXPECT_EQ(ok.value, v);
    const MethodReply err = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope("E", "msg", v));
    EXPECT_EQ(err.kind, MethodReply::Kind::Error);
    EXPECT_EQ(err.value, v);
}

std::string Long(size_t n) { return std::string(n, 'x'); }

// The string lengths sit on both sides of the points where the size field changes form, 253 to 254
// and 65535 to 65536. The map case mixes string, integer and null keys, and the nested case puts a
// map in a list in a map.
INSTANTIATE_TEST_SUITE_P(
    Values, CodecRoundTrip,
    testing::Values(
        RoundTripCase{"null", EncodableValue()}, RoundTripCase{"true", EncodableValue(true)},
        RoundTripCase{"false", EncodableValue(false)},
        RoundTripCase{"int32Min", EncodableValue(std::numeric_limits<int32_t>::min())},
        RoundTripCase{"int32Max", EncodableValue(std::numeric_limits<int32_t>::max())},
        RoundTripCase{"int64", EncodableValue(int64_t{-1234567890123456789})},
        RoundTripCase{"double", EncodableValue(3.25)},
        RoundTripCase{"doubleInfinity", EncodableValue(std::numeric_limits<double>::infinity())},
        RoundTripCase{"emptyString", EncodableValue(std::string())},
        RoundTripCase{"utf8String", EncodableValue("\xe5\xad\xa6\xe4\xb9\xa0 \xf0\x9f\x98\x80")},
        RoundTripCase{"string253", EncodableValue(Long(253))}, RoundTripCase{"string254", EncodableValue(Long(254))},
        RoundTripCase{"string65535", EncodableValue(Long(65535))},
        RoundTripCase{"string65536", EncodableValue(Long(65536))},
        RoundTripCase{"bytes", EncodableValue(std::vector<uint8_t>{0, 1, 254, 255})},
        RoundTripCase{"emptyBytes", EncodableValue(std::vector<uint8_t>{})},
        RoundTripCase{"list", EncodableValue(EncodableList{EncodableValue(1), EncodableValue(2.5), EncodableValue("a"),
                                                           EncodableValue(), EncodableValue(EncodableList{})})},
        RoundTripCase{"map", EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(int64_t{7})},
                                                         {EncodableValue(3), EncodableValue(false)},
                                                         {EncodableValue(), EncodableValue("null key")}})},
        RoundTripCase{"nested",
                      EncodableValue(EncodableMap{{EncodableValue("lines"),
                                                   EncodableValue(EncodableList{EncodableValue(EncodableMap{
                                                       {EncodableValue("text"), EncodableValue("x")},
                                                       {EncodableValue("conf"), EncodableValue(0.5)}})})}})}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(StandardCodecGolden, MethodCall) {
    MethodCall call{"extractText", EncodableValue(EncodableMap{{EncodableValue("path"), EncodableValue("a.png")}})};
    // 7 marks a string and 11 is its length in bytes. After the name comes 13 for a map with 1
    // entry, then key and value as strings of 4 and 5 bytes.
    ByteBuffer expected = Bytes({7, 11});
    AppendText(expected, "extractText");
    expected.insert(expected.end(), {13, 1, 7, 4});
    AppendText(expected, "path");
    expected.insert(expected.end(), {7, 5});
    AppendText(expected, "a.png");
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall(call), expected);
}

TEST(StandardCodecGolden, SuccessEnvelope) {
    // 0 marks success, 3 a 32-bit integer, and 42 follows with its lowest byte first.
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(42)), Bytes({0, 3, 42, 0, 0, 0}));
    // A double is aligned to 8 bytes from the start of the message.
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(1.0)),
              Bytes({0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
}

TEST(StandardCodecGolden, ErrorEnvelope) {
    // An error starts with 1, followed by the code, the message and the details as three encoded
    // values.
    ByteBuffer expected = Bytes({1, 7, 2});
    AppendText(expected, "E1");
    expected.insert(expected.end(), {7, 3});
    AppendText(expected, "bad");
    expected.push_back(1);  // details: true
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope("E1", "bad", EncodableValue(true)), expected);
    const MethodReply r = StandardMethodCodec::decodeEnvelope(expected);
    EXPECT_EQ(r.kind, MethodReply::Kind::Error);
    EXPECT_EQ(r.errorCode, "E1");
    EXPECT_EQ(r.errorMessage, "bad");
    EXPECT_EQ(r.value, EncodableValue(true));
}

TEST(StandardCodecGolden, NotImplementedIsTheEmptyReply) {
    // Zero bytes cannot be mistaken for a success without a value, since that one is two bytes
    // long: 0 for success and 0 for null.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).kind, MethodReply::Kind::NotImplemented);
}

TEST(StandardCodec, LongSizesUseTheEscapedForms) {
    const ByteBuffer s254 = StandardMessageCodec::encode(EncodableValue(Long(254)));
    // Sizes up to 253 fit in one byte. From 254 on, the byte 254 announces a two-byte size, lowest
    // byte first, so 254 is written as 254, 254, 0.
    EXPECT_EQ(ByteBuffer(s254.begin(), s254.begin() + 4), Bytes({7, 254, 254, 0}));
    const ByteBuffer s65536 = StandardMessageCodec::encode(EncodableValue(Long(65536)));
    // 65536 no longer fits in two bytes, so 255 announces four: 0, 0, 1, 0 is 1 × 65536.
    EXPECT_EQ(ByteBuffer(s65536.begin(), s65536.begin() + 6), Bytes({7, 255, 0, 0, 1, 0}));
}

TEST(StandardCodec, TypedListsFromTheOtherSideDecodeAsLists) {
    // Int32List of {1, -1}: tag 9, size 2, aligned to 4 from the start.
    const ByteBuffer bytes = Bytes({9, 2, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff});
    // Tag and size end at offset 2, so two zero bytes come before the first element. Four 0xff
    // bytes read as a signed integer give -1.
    EXPECT_EQ(StandardMessageCodec::decode(bytes), EncodableValue(EncodableList{EncodableValue(1), EncodableValue(-1)}));
}

struct MalformedCase {
    const char* name;
    ByteBuffer bytes;
};

class MalformedMessage : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMessage, IsRejectedWithCodecError) {
    EXPECT_THROW(StandardMessageCodec::decode(GetParam().bytes), CodecError);
}

// The two huge counts promise 2,147,483,647 values and 4,294,967,295 four-byte integers with
// nothing behind them, so a count has to be checked against the remaining bytes. In truncatedSize,
// 254 promises two size bytes and one follows. In trailingBytes a complete null is followed by a
// leftover byte, which is an error too.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedMessage,
                         testing::Values(MalformedCase{"empty", {}}, MalformedCase{"unknownTag", Bytes({99})},
                                         MalformedCase{"truncatedInt32", Bytes({3, 1, 0})},
                                         MalformedCase{"stringLongerThanMessage", Bytes({7, 10, 'a'})},
                                         MalformedCase{"truncatedSize", Bytes({7, 254, 1})},
                                         MalformedCase{"hugeListCount", Bytes({12, 255, 0xff, 0xff, 0xff, 0x7f})},
                                         MalformedCase{"hugeTypedListCount", Bytes({9, 255, 0xff, 0xff, 0xff, 0xff})},
                                         MalformedCase{"trailingBytes", Bytes({0, 0})},
                                         MalformedCase{"mapMissingValue", Bytes({13, 1, 0})}),
                         [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// `depth` lists, each holding the next, around a null.
ByteBuffer NestedLists(int depth) {
    ByteBuffer out;
    // Depth 2 gives 12, 1, 12, 1, 0, and depth 0 gives just the null.
    for (int i = 0; i < depth; ++i) {
        out.push_back(12);
        out.push_back(1);
    }
    out.push_back(0);
    return out;
}

// A message nesting lists (or maps) without end is refused with a codec error instead of
// overflowing the stack; real values nest a few levels.
TEST(StandardMessageCodec, RefusesValuesNestedBeyondTheLimit) {
    // The limit itself is still accepted and one level more is refused, which fixes the boundary
    // exactly.
    EXPECT_NO_THROW(StandardMessageCodec::decode(NestedLists(StandardMessageCodec::kMaxNesting)));
    EXPECT_THROW(StandardMessageCodec::decode(NestedLists(StandardMessageCodec::kMaxNesting + 1)), CodecError);
    EXPECT_THROW(StandardMessageCodec::decode(NestedLists(200000)), CodecError);
    ByteBuffer maps;
    // The 0 is the null key; the next map is its value, so the nesting runs through the values.
    for (int i = 0; i < 200000; ++i) maps.insert(maps.end(), {13, 1, 0});  // {null: {null: ...
    maps.push_back(0);
    EXPECT_THROW(StandardMessageCodec::decode(maps), CodecError);

    // Calls and envelopes have their own entry points, so the depth limit is checked through each
    // of them as well.
    ByteBuffer call = Bytes({7, 1, 'm'});
    const ByteBuffer deep = NestedLists(200000);
    call.insert(call.end(), deep.begin(), deep.end());
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(call), CodecError);
    ByteBuffer envelope{0};
    envelope.insert(envelope.end(), deep.begin(), deep.end());
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(envelope), CodecError);
}

TEST(StandardMethodCodec, RejectsCallsAndEnvelopesThatAreNotWellFormed) {
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(Bytes({3, 1, 0, 0, 0, 0})), CodecError);  // name not a string
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(Bytes({2, 0})), CodecError);
    // A success with a null value is complete after two bytes, so the third is left over.
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(Bytes({0, 0, 0})), CodecError);
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(Bytes({1, 0, 0, 0})), CodecError);  // code not a string
}

}  // namespace

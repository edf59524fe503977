// The quick JSON reader under the client's reply decoding: it must give exactly the value the
// general parser gives (kind of number included), and give nothing for any text it does not
// read through, so that the general parser decides those.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "network/base/api.h"
#include "network/base/json_reader.h"

using Json = nlohmann::ordered_json;

namespace {

std::optional<Json> read(const std::string& text, int maxDepth = 256) { return readWellFormedJson(text, maxDepth); }

struct ReadCase {
    const char* name;
    std::string text;
    Json expected;
};

class JsonReaderReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JsonReaderReads, TheValueAndItsKindAreTheGeneralParsers) {
    const auto value = read(GetParam().text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, GetParam().expected);
    EXPECT_EQ(value->type(), GetParam().expected.type());
    // Key order and number kinds are what dump() shows.
    EXPECT_EQ(value->dump(), GetParam().expected.dump());
    const Json general = Json::parse(GetParam().text);
    EXPECT_EQ(value->dump(), general.dump());
    EXPECT_EQ(value->type(), general.type());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonReaderReads,
    ::testing::Values(
        ReadCase{"KeysKeepTheirOrder", R"( {"b":1, "a":[true,false,null], "s":"x", "o":{}} )",
                 Json{{"b", 1u}, {"a", Json::array({true, false, nullptr})}, {"s", "x"}, {"o", Json::object()}}},
        ReadCase{"RepeatedKeyTakesTheLaterValueInTheFirstPlace", R"({"a":1,"b":2,"a":3})", Json{{"a", 3u}, {"b", 2u}}},
        ReadCase{"LargestUnsigned", "18446744073709551615", Json(std::uint64_t(18446744073709551615ull))},
        ReadCase{"BeyondUnsignedIsADouble", "18446744073709551616", Json(18446744073709551616.0)},
        ReadCase{"SmallestSigned", "-9223372036854775808", Json(std::int64_t(-9223372036854775807ll - 1))},
        ReadCase{"BelowSignedIsADouble", "-9223372036854775809", Json(-9223372036854775809.0)},
        ReadCase{"MinusZeroIsAnInteger", "-0", Json(std::int64_t(0))},
        ReadCase{"Fraction", "[0.1,-2.5]", Json::array({0.1, -2.5})},
        ReadCase{"ExponentMakesADouble", "[1e3,1E+2,25e-1]", Json::array({1000.0, 100.0, 2.5})},
        ReadCase{"Escapes", R"("\"\\\/\b\f\n\r\t")", Json("\"\\/\b\f\n\r\t")},
        ReadCase{"UnicodeEscapes", R"("\u00e9\u6625\ud83d\ude00")", Json("\xC3\xA9\xE6\x98\xA5\xF0\x9F\x98\x80")},
        ReadCase{"EscapedNul", R"("a\u0000b")", Json(std::string("a\0b", 3))},
        ReadCase{"RawUtf8", "\"\xE6\x98\xA5 \xF0\x9F\x98\x80 \xC3\xA9\"", Json("\xE6\x98\xA5 \xF0\x9F\x98\x80 \xC3\xA9")},
        ReadCase{"NestedReply", R"({"code":0,"data":{"works":[{"id":101,"title":"t"},{"id":102,"tags":[]}]}})",
                 Json{{"code", 0u},
                      {"data", {{"works", Json::array({Json{{"id", 101u}, {"title", "t"}}, Json{{"id", 102u}, {"tags", Json::array()}}})}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string text;
};

class JsonReaderLeavesToTheGeneralParser : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(JsonReaderLeavesToTheGeneralParser, GivesNothing) { EXPECT_FALSE(read(GetParam().text).has_value()); }

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonReaderLeavesToTheGeneralParser,
    ::testing::Values(RefusedCase{"Empty", ""}, RefusedCase{"OnlySpace", "  "}, RefusedCase{"Unclosed", R"({"a":1)"},
                      RefusedCase{"TrailingCommaInArray", "[1,]"}, RefusedCase{"TrailingCommaInObject", R"({"a":1,})"},
                      RefusedCase{"KeyWithoutValue", R"({"a"})"}, RefusedCase{"BareKey", "{a:1}"},
                      RefusedCase{"LeadingZero", "01"}, RefusedCase{"BareDot", "1."}, RefusedCase{"NoIntegerPart", ".5"},
                      RefusedCase{"PlusSign", "+1"}, RefusedCase{"EmptyExponent", "1e"}, RefusedCase{"CutLiteral", "tru"},
                      RefusedCase{"WrongLiteral", "nulL"}, RefusedCase{"UnknownEscape", R"("\x")"},
                      RefusedCase{"ShortUnicodeEscape", R"("\u12")"}, RefusedCase{"RawNewlineInString", "\"a\nb\""},
                      RefusedCase{"OverlongUtf8", "\"\xC0\xAF\""}, RefusedCase{"SurrogateInUtf8", "\"\xED\xA0\x80\""},
                      RefusedCase{"BeyondUnicode", "\"\xF4\x90\x80\x80\""}, RefusedCase{"CutUtf8", "\"\xE6\x98\""},
                      RefusedCase{"LoneHighSurrogate", R"("\ud800")"}, RefusedCase{"LoneLowSurrogate", R"("\udc00")"},
                      RefusedCase{"HighSurrogateThenLetter", R"("\ud800\u0041")"},
                      RefusedCase{"ByteOrderMark", "\xEF\xBB\xBF{}"}, RefusedCase{"DoubleOverflow", "1e999"},
                      RefusedCase{"DoubleUnderflow", "1e-400"}, RefusedCase{"TextAfterValue", "[1] x"},
                      RefusedCase{"TwoValues", "[] []"}, RefusedCase{"NulOutsideString", std::string("[1,\0 2]", 7)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonReader, NestingBeyondTheLimitGivesNothing) {
    EXPECT_TRUE(read("[[[1]]]", 3).has_value());
    EXPECT_FALSE(read("[[[[1]]]]", 3).has_value());
    EXPECT_TRUE(read(R"({"a":{"b":[1]}})", 3).has_value());
    EXPECT_FALSE(read(R"({"a":{"b":[{}]}})", 3).has_value());
}

// Generated documents of every kind of value, written as the server writes them (and with
// every character escaped), read the same as by the general parser.
Json randomValue(std::mt19937& rng, int depth) {
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const auto text = [&] {
        static const char* pieces[] = {"a", "Z", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\xC3\xA9", "\xE6\x98\xA5",
                                       "\xF0\x9F\x98\x80", " ", "0", "{", "]"};
        std::string s;
        for (int i = pick(8); i > 0; --i) s += pieces[pick(16)];
        return s;
    };
    switch (depth > 4 ? pick(6) : pick(8)) {
    case 0: return nullptr;
    case 1: return pick(2) == 0;
    case 2: return std::uint64_t(rng()) << pick(40);
    case 3: return -(std::int64_t(rng()) << pick(31));
    case 4: return std::ldexp(double(int(rng())), pick(200) - 100);
    case 5: return text();
    case 6: {
        Json a = Json::array();
        for (int i = pick(5); i > 0; --i) a.push_back(randomValue(rng, depth + 1));
        return a;
    }
    default: {
        Json o = Json::object();
        for (int i = pick(5); i > 0; --i) o[text()] = randomValue(rng, depth + 1);
        return o;
    }
    }
}

TEST(JsonReader, GeneratedDocumentsReadAsTheGeneralParserReadsThem) {
    std::mt19937 rng(20261218);
    for (int i = 0; i < 300; ++i) {
        const Json doc = randomValue(rng, 0);
        for (const std::string& written : {doc.dump(), doc.dump(2), doc.dump(-1, ' ', true)}) {
            const auto value = read(written);
            ASSERT_TRUE(value.has_value()) << written;
            EXPECT_EQ(value->dump(), Json::parse(written).dump()) << written;
        }
    }
}

// What the reader leaves, the client's decoding still answers as before: the general parser's
// value, or the text when that refuses it too.
struct DecodeCase {
    const char* name;
    QByteArray body;
    Json expected;
};

class ReplyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ReplyDecoding, LeftTextsAreDecodedByTheGeneralParser) {
    const auto value = Api::decodeBody("application/json", GetParam().body);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), GetParam().expected.dump());
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ReplyDecoding,
    ::testing::Values(DecodeCase{"ByteOrderMark", "\xEF\xBB\xBF{\"a\":1}", Json{{"a", 1u}}},
                      DecodeCase{"Underflow", "[1e-400]", Json::array({0.0})},
                      DecodeCase{"NotJsonIsText", "[1,]", Json("[1,]")},
                      DecodeCase{"OverflowIsText", "1e999", Json("1e999")},
                      DecodeCase{"WellFormed", R"({"code":0,"msg":"ok"})", Json{{"code", 0u}, {"msg", "ok"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The quick JSON reader under the client's reply decoding: it must give exactly the value the
// general parser gives (kind of number included), and give nothing for any text it does not
// read through, so that the general parser decides those.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network/base/api.h"
#include "network/base/json_reader.h"

using Json = nlohmann::ordered_json;

namespace {

// The default limit of 256 is far above what the generated documents reach (randomValue nests at
// most five containers), so only the tests that pass their own limit can meet it.
std::optional<Json> read(const std::string& text, int maxDepth = 256) { return readWellFormedJson(text, maxDepth); }

// One text with its value written out by hand. `name` becomes part of the test's name, so it must
// be unique in the suite and hold only letters, digits and underscores.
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
    // Json's equality converts between number kinds, so an unsigned 1 equals 1.0. The type has to
    // be compared separately, and this line does so for the outermost value only.
    EXPECT_EQ(value->type(), GetParam().expected.type());
    // Key order and number kinds are what dump() shows.
    EXPECT_EQ(value->dump(), GetParam().expected.dump());
    // The general parser reads the same text here, so an expected value that is wrong about that
    // parser's behaviour fails too, instead of binding the reader to a mistake.
    const Json general = Json::parse(GetParam().text);
    EXPECT_EQ(value->dump(), general.dump());
    EXPECT_EQ(value->type(), general.type());
}

// The integer cases sit on each side of a limit: 18446744073709551615 is 2^64-1 and stays
// unsigned, one more becomes a double; -2^63 stays signed, one less becomes a double. That
// smallest signed value is written as a subtraction because its digits alone do not fit a long
// long literal. EscapedNul gives its length, 3, since a plain C string would end at the zero byte.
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

// Giving nothing does not mean the text is invalid, only that the reader will not answer for it.
// What the client then makes of such texts is checked by ReplyDecoding below.
TEST_P(JsonReaderLeavesToTheGeneralParser, GivesNothing) { EXPECT_FALSE(read(GetParam().text).has_value()); }

// Not all of these are refused by the general parser: it takes a leading byte order mark, and
// reads 1e-400 as 0.0. NulOutsideString states its length of 7 so that the zero byte and what
// follows it are kept; the space after \0 also stops the 2 from joining the octal escape.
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

// Arrays and objects count towards one shared depth and a scalar adds nothing: [[[1]]] is three
// levels. An empty container still counts, so the {} inside two objects and an array is the fourth
// level and is refused at a limit of 3.
TEST(JsonReader, NestingBeyondTheLimitGivesNothing) {
    EXPECT_TRUE(read("[[[1]]]", 3).has_value());
    EXPECT_FALSE(read("[[[[1]]]]", 3).has_value());
    EXPECT_TRUE(read(R"({"a":{"b":[1]}})", 3).has_value());
    EXPECT_FALSE(read(R"({"a":{"b":[{}]}})", 3).has_value());
}

// Generated documents of every kind of value, written as the server writes them (and with
// every character escaped), read the same as by the general parser.
Json randomValue(std::mt19937& rng, int depth) {
    // Gives 0 to n-1, and n must be positive, since zero would divide by zero. The engine's
    // sequence is fixed by the C++ standard, so a seed gives the same draws with every standard
    // library, which the standard distributions do not promise.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const auto text = [&] {
        // Each piece is complete, valid UTF-8, because dump() throws on a string that is not. The
        // table has sixteen entries and pick(16) below must change with it.
        static const char* pieces[] = {"a", "Z", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\xC3\xA9", "\xE6\x98\xA5",
                                       "\xF0\x9F\x98\x80", " ", "0", "{", "]"};
        std::string s;
        for (int i = pick(8); i > 0; --i) s += pieces[pick(16)];
        return s;
    };
    // Below depth 4 only the six scalar cases can be drawn, which is what ends the recursion.
    // Containers occur at depths 0 to 4, so no document nests more than five.
    switch (depth > 4 ? pick(6) : pick(8)) {
    case 0: return nullptr;
    case 1: return pick(2) == 0;
    // A 32-bit draw shifted by up to 39 places covers small and very large values. Bits pushed
    // past the top are dropped, which is well defined for an unsigned type.
    case 2: return std::uint64_t(rng()) << pick(40);
    // The shift stops at 30 places, so the product stays below 2^62 and neither it nor its
    // negation can overflow. A draw of 0 gives a signed zero that is written as "0" and therefore
    // parses back as unsigned.
    case 3: return -(std::int64_t(rng()) << pick(31));
    // The magnitude is at most 2^31 scaled by 2^99, well inside a double's range. An infinite
    // value would be written by dump() as null and would no longer test a number.
    case 4: return std::ldexp(double(int(rng())), pick(200) - 100);
    case 5: return text();
    case 6: {
        Json a = Json::array();
        for (int i = pick(5); i > 0; --i) a.push_back(randomValue(rng, depth + 1));
        return a;
    }
    default: {
        Json o = Json::object();
        // Two equal random keys leave one member, so generated objects never contain a repeated
        // key; those are covered by edgeCases(). The assignment evaluates its right side first, so
        // the value is drawn before the key, and changing that order changes every later document
        // of the seed.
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
            // The comparison is with the parse of the written text, not with `doc`, since writing
            // can change a number's kind: a signed 0 comes back unsigned.
            EXPECT_EQ(value->dump(), Json::parse(written).dump()) << written;
        }
    }
}

// The same value in every detail the general parser gives: the kind of every number (unsigned,
// signed, floating; 0.0 and -0.0 apart), every string's bytes, and every object's key order.
::testing::AssertionResult sameValue(const Json& ours, const Json& general, const std::string& at = "$") {
    // Checked first because everything below relies on it: the branches treat both values as the
    // same kind, and the equality in the default branch would otherwise accept 1 for 1.0.
    if (ours.type() != general.type())
        return ::testing::AssertionFailure() << at << ": kind " << ours.type_name() << " against " << general.type_name();
    switch (general.type()) {
    case Json::value_t::object: {
        // Equal sizes are required before the loop, which tests only the end of `general` while
        // moving both iterators; a shorter `ours` would be walked past its end.
        if (ours.size() != general.size())
            return ::testing::AssertionFailure() << at << ": " << ours.size() << " members against " << general.size();
        auto o = ours.begin();
        // An ordered_json object iterates in insertion order, so comparing keys position by
        // position also checks their order.
        for (auto g = general.begin(); g != general.end(); ++g, ++o) {
            if (o.key() != g.key()) return ::testing::AssertionFailure() << at << ": key " << o.key() << " against " << g.key();
            // The path grows on the way down, so a failure names its place, such as
            // $.data.works[1].id. The first difference ends the whole comparison.
            if (auto r = sameValue(o.value(), g.value(), at + "." + g.key()); !r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    case Json::value_t::array: {
        if (ours.size() != general.size())
            return ::testing::AssertionFailure() << at << ": " << ours.size() << " items against " << general.size();
        for (size_t i = 0; i < general.size(); ++i)
            if (auto r = sameValue(ours[i], general[i], at + "[" + std::to_string(i) + "]"); !r) return r;
        return ::testing::AssertionSuccess();
    }
    case Json::value_t::number_float: {
        const double a = ours.get<double>(), b = general.get<double>();
        // Bytes are compared because == holds 0.0 and -0.0 equal; they differ in the sign bit.
        if (std::memcmp(&a, &b, sizeof a) != 0)
            return ::testing::AssertionFailure() << at << ": " << ours.dump() << " against " << general.dump();
        return ::testing::AssertionSuccess();
    }
    default:
        if (ours != general) return ::testing::AssertionFailure() << at << ": " << ours.dump() << " against " << general.dump();
        return ::testing::AssertionSuccess();
    }
}

// With exceptions turned off, a failed parse returns a discarded value, which becomes an empty
// optional here. The text "null" still gives a value, a Json null, so the two outcomes stay apart.
std::optional<Json> generalParse(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// Crafted texts at the edges of the reader's quick paths (sixteen-byte string scanning, the
// UTF-8 check, short integers, repeated-key search), each either read exactly as the general
// parser reads it (`Same`) or given nothing (`Nothing`).
enum class Outcome { Same, Nothing };

// `name` is only shown in the failure trace, so unlike the names of the parameterized cases it may
// hold spaces, @ signs and the text itself, and need not be unique.
struct EdgeCase {
    std::string name;
    std::string text;
    Outcome outcome;
};

// Builds the whole table for the edge test. `Nothing` speaks for the reader only; some of those
// texts, such as a byte order mark before [], are read by the general parser.
std::vector<EdgeCase> edgeCases() {
    std::vector<EdgeCase> cases;
    const auto add = [&](std::string name, std::string text, Outcome outcome) {
        cases.push_back({std::move(name), std::move(text), outcome});
    };
    const auto same = [&](std::string name, std::string text) { add(std::move(name), std::move(text), Outcome::Same); };
    const auto nothing = [&](std::string name, std::string text) { add(std::move(name), std::move(text), Outcome::Nothing); };

    // A character that needs a closer look at every offset across two sixteen-byte blocks, in
    // a string that is the whole text (so the last bytes are scanned one at a time), an array
    // item, a key, and a string followed by a long tail.
    struct Special {
        const char* name;
        // This is a std::string because the rawNul piece is a single zero byte, which a C string
        // would treat as empty.
        std::string piece;  // as written inside the string
        Outcome outcome;
    };
    // The empty piece "end" adds nothing special to the string, so its offsets move only the
    // closing quote, through strings of 2 to 36 bytes.
    const std::vector<Special> specials = {
        {"end", "", Outcome::Same},
        {"escapedQuote", "\\\"", Outcome::Same},
        {"escapedBackslash", "\\\\", Outcome::Same},
        {"escapedNewline", "\\n", Outcome::Same},
        {"unicodeEscape", "\\u00e9", Outcome::Same},
        {"surrogatePair", "\\ud83d\\ude00", Outcome::Same},
        {"delete", "\x7F", Outcome::Same},
        {"twoBytes", "\xC3\xA9", Outcome::Same},
        {"threeBytes", "\xE6\x98\xA5", Outcome::Same},
        {"fourBytes", "\xF0\x9F\x98\x80", Outcome::Same},
        {"rawNul", std::string(1, '\0'), Outcome::Nothing},
        {"rawControl01", "\x01", Outcome::Nothing},
        {"rawControl1F", "\x1F", Outcome::Nothing},
        {"rawTab", "\t", Outcome::Nothing},
        {"loneBackslash", "\\x", Outcome::Nothing},
        {"overlong", "\xC0\xAF", Outcome::Nothing},
        {"cutThreeBytes", "\xE6\x98", Outcome::Nothing},
        {"loneContinuation", "\x80", Outcome::Nothing},
    };
    for (const Special& special : specials)
        for (int offset = 0; offset <= 34; ++offset) {
            // Offsets 0 to 34 put the piece at each position modulo sixteen at least twice, so
            // some case straddles a block edge wherever the blocks start. The "bc" after it makes
            // a cut UTF-8 sequence meet an ordinary letter rather than the closing quote.
            const std::string before(size_t(offset), 'a');
            const std::string body = before + special.piece + "bc";
            const std::string at = std::string(special.name) + "@" + std::to_string(offset);
            add("whole " + at, "\"" + body + "\"", special.outcome);
            add("item " + at, "[\"" + body + "\",1]", special.outcome);
            add("key " + at, "{\"" + body + "\":\"" + body + "\"}", special.outcome);
            // The forty trailing letters keep more than two full blocks of text after the piece,
            // so the end of the text is not near when it is scanned.
            add("tail " + at, "[\"" + body + "\",\"" + std::string(40, 'z') + "\"]", special.outcome);
            // The piece occurs three times here, twice with only "bc" between, so scanning has to
            // resume correctly after each one.
            add("two " + at, "\"" + body + special.piece + body + "\"", special.outcome);
        }

    // Escapes.
    same("simpleEscapes", R"("\"\\\/\b\f\n\r\t")");
    same("escapedNul", R"("\u0000")");
    same("escapedControl", R"("\u001f\u0001")");
    // The code points lie on both sides of each change in UTF-8 length: 7F takes one byte, 80 and
    // 7FF two, 800 and FFFF three. The last escape also mixes in upper-case hex digits.
    same("unicodeEscapeEdges", R"("\u007f\u0080\u07ff\u0800\uffff\uFFFD")");
    same("firstSurrogatePair", R"("\ud800\udc00")");
    same("lastSurrogatePair", R"("\udbff\udfff")");
    same("upperCaseSurrogatePair", R"("\uD83D\uDE00")");
    same("escapesBackToBack", R"("\n\n\u00e9\u00e9\\\\")");
    nothing("loneHighSurrogateAtEnd", R"("\ud83d")");
    nothing("highSurrogateThenText", R"("\ud83dx")");
    nothing("highSurrogateThenEscape", R"("\ud83d\n")");
    nothing("twoHighSurrogates", R"("\ud83d\ud83d")");
    nothing("loneLowSurrogate", R"("\ude00")");
    nothing("lowThenHighSurrogate", R"("\ude00\ud83d")");
    nothing("badHexDigit", R"("\u12g4")");
    // From here the text stops inside an escape or a string, with no closing quote, so nothing may
    // be read beyond its last byte.
    nothing("cutUnicodeEscape", R"("\u12)");
    nothing("escapeAtEnd", "\"\\");
    nothing("unclosedString", "\"abc");
    nothing("upperCaseEscapeLetter", R"("\N")");

    // UTF-8 sequences of every length at their limits, and each kind of invalid one, at offsets
    // that put them across a block boundary.
    const std::vector<std::pair<const char*, std::string>> validUtf8 = {
        {"U+0080", "\xC2\x80"},         {"U+07FF", "\xDF\xBF"},         {"U+0800", "\xE0\xA0\x80"},
        {"U+D7FF", "\xED\x9F\xBF"},     {"U+E000", "\xEE\x80\x80"},     {"U+FFFF", "\xEF\xBF\xBF"},
        {"U+10000", "\xF0\x90\x80\x80"}, {"U+10FFFF", "\xF4\x8F\xBF\xBF"}, {"U+40000", "\xF1\x80\x80\x80"},
    };
    // The overlong entries hold values that fit a shorter form: E0 9F BF would be U+07FF, which
    // takes two bytes. F4 90 80 80 would be U+110000, one past the last code point. Literals such
    // as "\xC3" "a" are split because a hex escape takes in every hex digit after it, including
    // the a.
    const std::vector<std::pair<const char*, std::string>> invalidUtf8 = {
        {"overlongTwoC0", "\xC0\x80"},      {"overlongTwoC1", "\xC1\xBF"},
        {"overlongThree", "\xE0\x80\x80"},  {"overlongThreeHigh", "\xE0\x9F\xBF"},
        {"overlongFour", "\xF0\x80\x80\x80"}, {"overlongFourHigh", "\xF0\x8F\xBF\xBF"},
        {"surrogateD800", "\xED\xA0\x80"},  {"surrogateDFFF", "\xED\xBF\xBF"},
        {"beyondU+10FFFF", "\xF4\x90\x80\x80"}, {"leadF5", "\xF5\x80\x80\x80"},
        {"leadFF", "\xFF"},                 {"leadFE", "\xFE"},
        {"cutTwo", "\xC3"},                 {"cutThree", "\xE6\x98"},
        {"cutFour", "\xF0\x9F\x98"},        {"twoThenAscii", "\xC3" "a"},
        {"threeThenAscii", "\xE6" "a" "\xA5"}, {"fourThenAscii", "\xF0\x9F" "a" "\x80"},
        {"continuation80", "\x80"},         {"continuationBF", "\xBF"},
        {"extraContinuation", "\xC3\xA9\xA9"},
    };
    // A four-byte sequence at offset 13 covers bytes 13 to 16 of the string and one at 29 covers
    // 29 to 32, so these offsets place it before, across and after the first two block edges.
    for (int offset : {0, 1, 13, 14, 15, 16, 29, 30, 31, 32}) {
        const std::string pad(size_t(offset), 'p');
        for (const auto& [name, bytes] : validUtf8) {
            same(std::string("utf8 ") + name + "@" + std::to_string(offset), "[\"" + pad + bytes + "\"]");
            // Without the array around it the closing quote is the text's last byte, so the
            // sequence is checked close to the end of the input.
            same(std::string("utf8 end ") + name + "@" + std::to_string(offset), "\"" + pad + bytes + "\"");
        }
        for (const auto& [name, bytes] : invalidUtf8) {
            nothing(std::string("utf8 ") + name + "@" + std::to_string(offset), "[\"" + pad + bytes + "\"]");
            nothing(std::string("utf8 end ") + name + "@" + std::to_string(offset), "\"" + pad + bytes + "\"");
            nothing(std::string("utf8 key ") + name + "@" + std::to_string(offset), "{\"" + pad + bytes + "\":0}");
        }
    }
    nothing("utf8OutsideString", "[1,\xC3\xA9]");
    nothing("cutUtf8AtTextEnd", "[\"a\",\"\xE6\x98");
    nothing("byteOrderMark", "\xEF\xBB\xBF[]");

    // Numbers: the integer limits and just past them, the short-integer path's digit counts,
    // minus zero, fractions and exponents.
    for (const char* n : {"0", "-0", "1", "-1", "7", "-7", "9223372036854775807", "9223372036854775808", "-9223372036854775807",
                          "-9223372036854775808", "-9223372036854775809", "18446744073709551615", "18446744073709551616",
                          "99999999999999999999", "999999999999999999", "9999999999999999999", "10000000000000000000",
                          "-999999999999999999", "-1000000000000000000", "-9999999999999999999", "100000000000000000000000000000",
                          "-100000000000000000000000000000", "9007199254740993", "0.0", "-0.0", "0.1", "-2.5", "1E5", "1e+5", "1e-5",
                          "1.0e0", "-0e0", "0e-0", "1e308", "1.7976931348623157e308", "-1.7976931348623157e308",
                          "2.2250738585072014e-308", "9007199254740993.0", "3.14159265358979323846264338327950288",
                          "123456789012345678901234567890.5", "0.000000000000000000000000000001", "1e0000000000000000000000001",
                          "4.9e-324", "2.5e-324", "1e-310", "2.2250738585072009e-308"}) {
        // Each number is tried before a bracket, at the very end of the text and before a space,
        // as the digits have to stop correctly at all three.
        same(std::string("number ") + n, std::string("[") + n + "]");
        same(std::string("bare number ") + n, n);
        same(std::string("spaced number ") + n, std::string(" ") + n + " ");
    }
    // These lie just past what a double holds. 1.7976931348623159e308 rounds to infinity, while
    // the same ending in 7 is the largest double. 2.4e-324 is less than half the smallest
    // subnormal and rounds to zero, while 2.5e-324 rounds up to it and is in the list above. The
    // last exponent does not even fit 64 bits.
    for (const char* n : {"1.7976931348623159e308", "1e309", "-1e309", "1e-400", "-1e-400", "2.4e-324", "1e99999999999999999999"})
        nothing(std::string("out of range ") + n, std::string("[") + n + "]");
    for (const char* n : {"00", "01", "-01", "-", "--1", "+1", "1.", ".5", "-.5", "1e", "1e+", "1E-", "1.e5", "0x10", "1.5.5",
                          "Infinity", "-Infinity", "NaN", "1f", "01.5", "- 1", "1 2"})
        nothing(std::string("not a number ") + n, std::string("[") + n + "]");

    // Repeated keys: the later value in the first key's place, wherever the repeat falls.
    same("repeatFirstPair", R"({"a":1,"a":2})");
    same("repeatAcrossOthers", R"({"a":1,"b":2,"c":3,"a":4})");
    same("repeatOfMiddle", R"({"a":1,"b":2,"c":3,"b":[4]})");
    same("repeatOfLast", R"({"a":1,"b":2,"c":3,"c":{"d":5}})");
    same("threeTimes", R"({"a":1,"a":"two","a":3.0})");
    // The later value replaces the earlier one whole, without merging: the result is
    // {"a":{"z":2},"b":0}.
    same("repeatReplacesContainer", R"({"a":{"x":1,"y":[1,2]},"b":0,"a":{"z":2}})");
    // Repeats are looked for within one object only. The outer "k" stays 3 beside the inner ones,
    // giving {"o":{"k":2},"k":3,"o2":[{"k":5}]}.
    same("repeatInNested", R"({"o":{"k":1,"k":2},"k":3,"o2":[{"k":4,"k":5}]})");
    same("repeatWrittenWithEscape", R"({"a":1,"\u0061":2})");
    same("repeatOfEscapedKey", R"({"\n":1,"x":0,"\u000a":2})");
    // These keys share their first sixteen bytes and differ in the seventeenth, so comparing only
    // a prefix would merge different keys.
    same("longKeysDifferingLate", R"({"abcdefghijklmnop1":1,"abcdefghijklmnop2":2,"abcdefghijklmnop1":3})");
    same("emptyKeyRepeated", R"({"":1,"b":2,"":3})");
    same("sameKeyInSiblings", R"([{"a":1,"b":2},{"b":3,"a":4}])");
    for (int count : {40, 300}) {
        // Many keys, so that the search for repeats meets keys of the same hash bits.
        std::string many = "{";
        // The list is left with a trailing comma: the first case below cuts it off before closing
        // the object, the second uses it to append the repeats.
        for (int i = 0; i < count; ++i) many += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        same("manyKeys" + std::to_string(count), many.substr(0, many.size() - 1) + "}");
        // For 40 keys the repeats hit key0, key20 and key39, then key0 again. The result still has
        // 40 members in their first order, with key0 holding [0] and not "first".
        same("manyKeysRepeats" + std::to_string(count),
             many + "\"key0\":\"first\",\"key" + std::to_string(count / 2) + "\":\"middle\",\"key" + std::to_string(count - 1) +
                 "\":\"last\",\"key0\":[0]}");
    }

    // Empty containers, space between tokens, literals.
    for (const char* t : {"{}", "[]", "[[]]", "[{}]", R"({"a":{}})", R"({"a":[]})", "{ }", "[ ]", " \t\r\n[ \t\r\n] \t\r\n",
                          R"({ "a" : [ 1 , { } , [ ] ] , "b" : null })", "[true,false,null]", "true", "false", "null",
                          R"({"":""})", R"([""])", "\"\""})
        same(std::string("container ") + t, t);
    // Form feed and vertical tab are here because JSON allows only space, tab, line feed and
    // carriage return between tokens.
    for (const char* t : {"{,}", "[,]", "[1,]", R"({"a":1,})", R"({"a"})", R"({"a":})", R"({:1})", "{1:1}", "[}", "{]", "[1 2]",
                          R"({"a":1 "b":2})", "\f[]", "[\v]", "nul", "truex", "[tru]", "[nulll]", "", " "})
        nothing(std::string("broken ") + t, t);
    return cases;
}

TEST(JsonReader, EdgeTextsReadAsTheGeneralParserReadsThemOrNotAtAll) {
    const auto cases = edgeCases();
    // Keeps the test from passing on a table that has lost most of its cases. The special pieces
    // alone give 18 * 35 * 5 = 3150.
    ASSERT_GT(cases.size(), 3000u);
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ours = read(c.text);
        const auto general = generalParse(c.text);
        if (c.outcome == Outcome::Same) {
            // Checked before the reader's own answer, so that a text wrongly listed as `Same`
            // shows up as a mistake in the table.
            ASSERT_TRUE(general.has_value()) << "the general parser refuses it";
            ASSERT_TRUE(ours.has_value());
            EXPECT_TRUE(sameValue(*ours, *general));
        } else {
            // The message is evaluated only when the check fails, which is when `ours` holds a
            // value to print.
            EXPECT_FALSE(ours.has_value()) << ours->dump();
        }
    }
}

TEST(JsonReader, NestingExactlyAtTheLimitIsReadAndOneDeeperIsNot) {
    for (int limit : {1, 2, 17, 256}) {
        SCOPED_TRACE(limit);
        for (int depth : {limit, limit + 1}) {
            std::string arrays = std::string(size_t(depth), '[') + "1" + std::string(size_t(depth), ']');
            std::string objects;
            for (int i = 0; i < depth; ++i) objects += "{\"k\":";
            objects += "\"v\"" + std::string(size_t(depth), '}');
            std::string mixed;
            // Even levels are arrays and odd ones objects. For depth 2 this builds [0,{"k":[]}],
            // three levels, and the loop below closes them in reverse order. With the innermost
            // array `mixed` is past the limit at both depths, so it tests only refusal.
            for (int i = 0; i < depth; ++i) mixed += i % 2 ? "{\"k\":" : "[0,";
            mixed += "[]";
            for (int i = depth - 1; i >= 0; --i) mixed += i % 2 ? "}" : "]";
            // The innermost empty array in `mixed` is one level more.
            for (const auto& [text, levels] : {std::pair{arrays, depth}, std::pair{objects, depth}, std::pair{mixed, depth + 1}}) {
                const auto ours = readWellFormedJson(text, limit);
                if (levels <= limit) {
                    ASSERT_TRUE(ours.has_value()) << text;
                    EXPECT_TRUE(sameValue(*ours, Json::parse(text)));
                } else {
                    EXPECT_FALSE(ours.has_value()) << text;
                }
            }
        }
    }
}

// Random texts near JSON: generated documents written out, then some of them damaged a byte
// at a time. Whatever the reader gives must be what the general parser gives; a text the
// general parser refuses gives nothing; an undamaged document is always read.
TEST(JsonReader, RandomTextsNeverReadOtherwiseThanTheGeneralParser) {
    std::mt19937 rng(8675309);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const std::vector<std::string> pieces = {"\"", "\\", "\\u", "\\ud83d", "\\ude00", "\\n", "\x01", "\xC3", "\xA9",
                                                    "\xE6\x98\xA5", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
                                                    "0", "-", ".", "e", "9", ",", ":", "{", "}", "[", "]", " ", "\x7F"};
    int damagedRead = 0;
    for (int i = 0; i < 4000; ++i) {
        const Json doc = randomValue(rng, 0);
        // An indent of 0 still puts line breaks between items, so the written forms differ in
        // spacing as well as in escaping.
        std::string text = pick(2) ? doc.dump() : doc.dump(pick(3), ' ', pick(2) == 0);
        const bool damaged = pick(3) != 0;
        if (damaged)
            for (int k = pick(3) + 1; k > 0; --k) {
                // Empty text takes position 0 without a draw, since pick(0) would divide by zero.
                // Inserting, erasing and cutting at position 0 are all valid on an empty string.
                // Up to three damages follow one another, each working on the result of the last.
                const size_t at = text.empty() ? 0 : size_t(pick(int(text.size())));
                switch (pick(3)) {
                case 0: text.insert(at, pieces[size_t(pick(int(pieces.size())))]); break;
                case 1: text.erase(at, 1); break;
                default: text = text.substr(0, at); break;
                }
            }
        const auto ours = read(text);
        const auto general = generalParse(text);
        if (!damaged) {
            ASSERT_TRUE(ours.has_value()) << text;
        }
        // One combination passes without a check: a damaged text that the general parser reads and
        // the reader leaves. That is allowed, as the client then asks the general parser.
        if (!general) {
            ASSERT_FALSE(ours.has_value()) << text;
        } else if (ours) {
            ASSERT_TRUE(sameValue(*ours, *general)) << text;
            // Adds 1 only for a damaged text that both parsers read, so undamaged documents do not
            // help reach the total required at the end.
            damagedRead += damaged;
        }
    }
    // The damage leaves a fair share of texts well-formed, so the comparison is not only of
    // refusals.
    EXPECT_GT(damagedRead, 100);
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
    // Only the written form is compared, which tells 0.0 from 0 but not a signed number from an
    // unsigned one.
    EXPECT_EQ(value->dump(), GetParam().expected.dump());
}

// The first four bodies are of kinds the reader gives nothing for, and WellFormed is one it can
// read. A body that neither parser takes comes back as a Json string holding the text, so [1,] is
// expected as the string "[1,]" and not as an array.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReplyDecoding,
    ::testing::Values(DecodeCase{"ByteOrderMark", "\xEF\xBB\xBF{\"a\":1}", Json{{"a", 1u}}},
                      DecodeCase{"Underflow", "[1e-400]", Json::array({0.0})},
                      DecodeCase{"NotJsonIsText", "[1,]", Json("[1,]")},
                      DecodeCase{"OverflowIsText", "1e999", Json("1e999")},
                      DecodeCase{"WellFormed", R"({"code":0,"msg":"ok"})", Json{{"code", 0u}, {"msg", "ok"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

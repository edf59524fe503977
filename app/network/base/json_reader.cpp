#include "network/base/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Json = nlohmann::ordered_json;

// How it stays quick: every value read is pushed on one stack, and an array or object takes
// its members off that stack when it closes, into a container allocated once at its exact
// size (an object grown member by member copies every key and value at each growth). The
// whole text is checked as UTF-8 once, ASCII sixteen bytes at a time; strings are then
// scanned sixteen bytes at a time for '"', '\\' and control bytes, and each key or string is
// built once, at its final length. Integers that surely fit are read digit by digit.
class Reader {
public:
    Reader(std::string_view text, int maxDepth) : _p(text.data()), _end(text.data() + text.size()), _maxDepth(maxDepth) {
        _values.reserve(64);
        _keys.reserve(32);
        _keyHashes.reserve(32);
    }

    // The whole text as one value, or nothing.
    std::optional<Json> document() {
        if (!validUtf8(_p, _end)) return std::nullopt;
        skipSpace();
        if (!readValue(0)) return std::nullopt;
        skipSpace();
        if (_p != _end) return std::nullopt;
        return std::move(_values.back());
    }

private:
    static unsigned byte(char c) { return static_cast<unsigned char>(c); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipSpace() {
        while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
    }

    bool literal(std::string_view word) {
        if (size_t(_end - _p) < word.size() || std::memcmp(_p, word.data(), word.size()) != 0) return false;
        _p += word.size();
        return true;
    }

    // Reads one value and pushes it on _values.
    bool readValue(int depth) {
        if (_p == _end) return false;
        switch (*_p) {
        case '{': return readObject(depth + 1);
        case '[': return readArray(depth + 1);
        case '"': {
            std::string_view s;
            if (!readString(s)) return false;
            _values.emplace_back(Json::string_t(s.data(), s.size()));
            return true;
        }
        case 't':
            if (!literal("true")) return false;
            _values.emplace_back(true);
            return true;
        case 'f':
            if (!literal("false")) return false;
            _values.emplace_back(false);
            return true;
        case 'n':
            if (!literal("null")) return false;
            _values.emplace_back(nullptr);
            return true;
        default: return readNumber();
        }
    }

    // After a value inside a container: true with _p past ',' when another follows, true with
    // `closed` set and _p past `close` at the end, false on anything else.
    bool separator(char close, bool& closed) {
        skipSpace();
        if (_p == _end) return false;
        if (*_p == ',') {
            ++_p;
            return true;
        }
        if (*_p != close) return false;
        ++_p;
        closed = true;
        return true;
    }

    bool readArray(int depth) {
        if (depth > _maxDepth) return false;
        ++_p;  // '['
        skipSpace();
        if (_p != _end && *_p == ']') {
            ++_p;
            _values.emplace_back(Json::value_t::array);
            return true;
        }
        const size_t first = _values.size();
        for (bool closed = false; !closed;) {
            skipSpace();
            if (!readValue(depth) || !separator(']', closed)) return false;
        }
        Json array(Json::value_t::array);
        const auto begin = _values.begin() + std::ptrdiff_t(first);
        array.get_ref<Json::array_t&>().assign(std::make_move_iterator(begin), std::make_move_iterator(_values.end()));
        _values.erase(begin, _values.end());
        _values.push_back(std::move(array));
        return true;
    }

    // A hash of a key, for finding repeated keys without comparing each key with every other.
    static std::uint64_t keyHash(std::string_view key) {
        std::uint64_t head = 0, tail = 0;
        const size_t n = key.size();
        if (n >= 8) {
            std::memcpy(&head, key.data(), 8);
            std::memcpy(&tail, key.data() + n - 8, 8);
        } else {
            for (size_t i = 0; i < n; ++i) head = head << 8 | byte(key[i]);
        }
        std::uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 29);
    }

    bool readObject(int depth) {
        if (depth > _maxDepth) return false;
        ++_p;  // '{'
        skipSpace();
        if (_p != _end && *_p == '}') {
            ++_p;
            _values.emplace_back(Json::value_t::object);
            return true;
        }
        const size_t firstValue = _values.size();
        const size_t firstKey = _keys.size();
        // One bit per hash value (its low eight bits) of the keys so far: a key whose bit is
        // clear is not a repeat, and only a set bit costs a search among this object's keys.
        std::uint64_t seen[4] = {};
        for (bool closed = false; !closed;) {
            skipSpace();
            if (_p == _end || *_p != '"') return false;
            std::string_view key;
            if (!readString(key)) return false;
            skipSpace();
            if (_p == _end || *_p != ':') return false;
            ++_p;
            skipSpace();
            const std::uint64_t hash = keyHash(key);
            std::uint64_t& word = seen[(hash >> 6) & 3];
            const std::uint64_t bit = std::uint64_t(1) << (hash & 63);
            size_t repeated = 0;
            bool isRepeat = false;
            if (word & bit) {
                for (size_t i = firstKey; i < _keys.size(); ++i)
                    if (_keyHashes[i] == hash && _keys[i] == key) {
                        repeated = i - firstKey;
                        isRepeat = true;
                        break;
                    }
            } else {
                word |= bit;
            }
            // The key is kept before its value is read: `key` may lie in the scratch buffer,
            // which the value's strings reuse.
            if (!isRepeat) {
                _keys.emplace_back(key);
                _keyHashes.push_back(hash);
            }
            if (!readValue(depth)) return false;
            // A repeated key keeps its first place and takes the later value.
            if (isRepeat) {
                _values[firstValue + repeated] = std::move(_values.back());
                _values.pop_back();
            }
            if (!separator('}', closed)) return false;
        }
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        const size_t count = _keys.size() - firstKey;
        members.reserve(count);
        for (size_t i = 0; i < count; ++i) members.emplace_back(std::move(_keys[firstKey + i]), std::move(_values[firstValue + i]));
        _keys.resize(firstKey);
        _keyHashes.resize(firstKey);
        _values.resize(firstValue);
        _values.push_back(std::move(object));
        return true;
    }

    // Moves p over one multi-byte character as RFC 3629 allows it: no overlong form, no
    // surrogate, nothing beyond U+10FFFF. False at anything else.
    static bool skipMultiByte(const char*& p, const char* end) {
        const unsigned lead = byte(*p);
        const auto left = end - p;
        const auto cont = [p](int i) { return (byte(p[i]) & 0xC0) == 0x80; };
        if (lead < 0xC2) return false;  // a continuation byte, or an overlong two-byte form
        if (lead < 0xE0) {
            if (left < 2 || !cont(1)) return false;
            p += 2;
        } else if (lead < 0xF0) {
            if (left < 3) return false;
            const unsigned second = byte(p[1]);
            const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;  // shorter forms are overlong
            const unsigned hi = lead == 0xED ? 0x9F : 0xBF;  // beyond are the surrogates
            if (second < lo || second > hi || !cont(2)) return false;
            p += 3;
        } else if (lead < 0xF5) {
            if (left < 4) return false;
            const unsigned second = byte(p[1]);
            const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;  // shorter forms are overlong
            const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;  // beyond is past U+10FFFF
            if (second < lo || second > hi || !cont(2) || !cont(3)) return false;
            p += 4;
        } else {
            return false;
        }
        return true;
    }

    // True when the text is valid UTF-8. Checked once for the whole text, so that scanning a
    // string need not stop at its multi-byte characters.
    static bool validUtf8(const char* p, const char* end) {
        while (p != end) {
#if defined(__SSE2__)
            // ASCII sixteen bytes at a time, up to the next multi-byte character.
            if (end - p >= 16) {
                const unsigned mask = unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
                if (mask == 0) {
                    p += 16;
                    continue;
                }
                p += __builtin_ctz(mask);
            }
#endif
            if (byte(*p) < 0x80) {
                ++p;
                continue;
            }
            // A run of multi-byte characters (a CJK text), then back to ASCII.
            do
                if (!skipMultiByte(p, end)) return false;
            while (p != end && byte(*p) >= 0x80);
        }
        return true;
    }

    // Moves _p over the bytes a string takes as they are, to the first '"', '\\', control
    // byte (0x00-0x1F) or the end. The text is valid UTF-8, so multi-byte characters are
    // taken as they are too.
    void skipRun() {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i lastControl = _mm_set1_epi8(0x1F);
        while (_end - _p >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, lastControl), block);
            const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), control);
            const unsigned mask = unsigned(_mm_movemask_epi8(special));
            if (mask != 0) {
                _p += __builtin_ctz(mask);
                return;
            }
            _p += 16;
        }
#endif
        while (_p != _end) {
            const unsigned c = byte(*_p);
            if (c == '"' || c == '\\' || c < 0x20) return;
            ++_p;
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool readHex4(unsigned& out) {
        if (_end - _p < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(_p[i]);
            if (d < 0) return false;
            out = out * 16 + unsigned(d);
        }
        _p += 4;
        return true;
    }

    static void appendUtf8(std::string& s, unsigned cp) {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            const char b[] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
            s.append(b, 2);
        } else if (cp < 0x10000) {
            const char b[] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
            s.append(b, 3);
        } else {
            const char b[] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                              char(0x80 | (cp & 0x3F))};
            s.append(b, 4);
        }
    }

    // One escape, _p just past its '\\', appended to _buffer.
    bool readEscape() {
        if (_p == _end) return false;
        const char e = *_p++;
        switch (e) {
        case '"': _buffer += '"'; return true;
        case '\\': _buffer += '\\'; return true;
        case '/': _buffer += '/'; return true;
        case 'b': _buffer += '\b'; return true;
        case 'f': _buffer += '\f'; return true;
        case 'n': _buffer += '\n'; return true;
        case 'r': _buffer += '\r'; return true;
        case 't': _buffer += '\t'; return true;
        case 'u': {
            unsigned cp = 0;
            if (!readHex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                unsigned low = 0;
                if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') return false;
                _p += 2;
                if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(_buffer, cp);
            return true;
        }
        default: return false;
        }
    }

    // A string, _p at its opening quote. `out` is its decoded text: a view into the input when
    // it has no escapes, else into _buffer (valid until the next string is read).
    bool readString(std::string_view& out) {
        ++_p;  // '"'
        const char* run = _p;
        skipRun();
        if (_p == _end) return false;
        if (*_p == '"') {
            out = std::string_view(run, size_t(_p - run));
            ++_p;
            return true;
        }
        if (*_p != '\\') return false;  // a control byte
        _buffer.assign(run, size_t(_p - run));
        for (;;) {
            ++_p;  // '\\'
            if (!readEscape()) return false;
            run = _p;
            skipRun();
            if (_p == _end) return false;
            _buffer.append(run, size_t(_p - run));
            if (*_p == '"') {
                ++_p;
                out = _buffer;
                return true;
            }
            if (*_p != '\\') return false;
        }
    }

    bool readNumber() {
        const char* start = _p;
        const bool negative = *_p == '-';
        if (negative) ++_p;
        if (_p == _end) return false;
        const char* digits = _p;
        std::uint64_t magnitude = 0;  // exact while there are at most 19 digits
        if (*_p == '0') {
            ++_p;
        } else if (*_p >= '1' && *_p <= '9') {
            do magnitude = magnitude * 10 + unsigned(*_p++ - '0');
            while (_p != _end && isDigit(*_p));
        } else {
            return false;
        }
        const bool integer = _p == _end || (*_p != '.' && *_p != 'e' && *_p != 'E');
        if (integer) {
            // As the general parser: an integer that fits is kept as one, else it is a double.
            const auto count = _p - digits;
            if (!negative && count <= 19) {
                _values.emplace_back(magnitude);
                return true;
            }
            if (negative && count <= 18) {
                _values.emplace_back(-std::int64_t(magnitude));
                return true;
            }
            if (negative) {
                std::int64_t v = 0;
                const auto r = std::from_chars(start, _p, v);
                if (r.ec == std::errc() && r.ptr == _p) {
                    _values.emplace_back(v);
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                const auto r = std::from_chars(start, _p, v);
                if (r.ec == std::errc() && r.ptr == _p) {
                    _values.emplace_back(v);
                    return true;
                }
            }
        } else {
            if (*_p == '.') {
                ++_p;
                if (_p == _end || !isDigit(*_p)) return false;
                while (_p != _end && isDigit(*_p)) ++_p;
            }
            if (_p != _end && (*_p == 'e' || *_p == 'E')) {
                ++_p;
                if (_p != _end && (*_p == '+' || *_p == '-')) ++_p;
                if (_p == _end || !isDigit(*_p)) return false;
                while (_p != _end && isDigit(*_p)) ++_p;
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, _p, d);
        // Out of range (either way) is left to the general parser.
        if (r.ec != std::errc() || r.ptr != _p || !std::isfinite(d)) return false;
        _values.emplace_back(d);
        return true;
    }

    const char* _p;
    const char* _end;
    int _maxDepth;
    std::vector<Json> _values;             // values read, whose container is still open
    std::vector<std::string> _keys;        // keys of the open objects, in order
    std::vector<std::uint64_t> _keyHashes;  // keyHash of each of _keys
    std::string _buffer;                   // the decoded text of a string with escapes
};

}  // namespace

std::optional<nlohmann::ordered_json> readWellFormedJson(std::string_view text, int maxDepth) {
    return Reader(text, maxDepth).document();
}

#include "network/base/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

class Reader {
public:
    Reader(std::string_view text, int maxDepth) : _p(text.data()), _end(text.data() + text.size()), _maxDepth(maxDepth) {}

    // The whole text as one value, or nothing.
    std::optional<Json> document() {
        Json value;
        skipSpace();
        if (!readValue(value, 0)) return std::nullopt;
        skipSpace();
        if (_p != _end) return std::nullopt;
        return value;
    }

private:
    void skipSpace() {
        while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
    }

    bool literal(std::string_view word) {
        if (size_t(_end - _p) < word.size() || std::string_view(_p, word.size()) != word) return false;
        _p += word.size();
        return true;
    }

    bool readValue(Json& out, int depth) {
        if (_p == _end) return false;
        switch (*_p) {
        case '{': return readObject(out, depth + 1);
        case '[': return readArray(out, depth + 1);
        case '"': {
            std::string s;
            if (!readString(s)) return false;
            out = std::move(s);
            return true;
        }
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = nullptr;
            return literal("null");
        default: return readNumber(out);
        }
    }

    bool readObject(Json& out, int depth) {
        if (depth > _maxDepth) return false;
        ++_p;  // '{'
        out = Json::object();
        skipSpace();
        if (_p != _end && *_p == '}') {
            ++_p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (_p == _end || *_p != '"') return false;
            std::string key;
            if (!readString(key)) return false;
            skipSpace();
            if (_p == _end || *_p != ':') return false;
            ++_p;
            skipSpace();
            // A repeated key keeps its first place and takes the later value.
            Json& slot = out[std::move(key)];
            if (!readValue(slot, depth)) return false;
            skipSpace();
            if (_p == _end) return false;
            if (*_p == ',') {
                ++_p;
                continue;
            }
            if (*_p != '}') return false;
            ++_p;
            return true;
        }
    }

    bool readArray(Json& out, int depth) {
        if (depth > _maxDepth) return false;
        ++_p;  // '['
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        skipSpace();
        if (_p != _end && *_p == ']') {
            ++_p;
            return true;
        }
        for (;;) {
            skipSpace();
            items.emplace_back();
            if (!readValue(items.back(), depth)) return false;
            skipSpace();
            if (_p == _end) return false;
            if (*_p == ',') {
                ++_p;
                continue;
            }
            if (*_p != ']') return false;
            ++_p;
            return true;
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
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }

    // One UTF-8 sequence of two to four bytes starting at _p, as RFC 3629 allows them.
    bool skipUtf8Sequence() {
        const auto b = [this](int i) { return static_cast<unsigned char>(_p[i]); };
        const auto cont = [&](int i, unsigned lo = 0x80, unsigned hi = 0xBF) { return b(i) >= lo && b(i) <= hi; };
        const unsigned lead = b(0);
        int length = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead == 0xE0) length = 3, lo = 0xA0;
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) length = 3;
        else if (lead == 0xED) length = 3, hi = 0x9F;
        else if (lead == 0xF0) length = 4, lo = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
        else if (lead == 0xF4) length = 4, hi = 0x8F;
        else return false;
        if (_end - _p < length || !cont(1, lo, hi)) return false;
        for (int i = 2; i < length; ++i)
            if (!cont(i)) return false;
        _p += length;
        return true;
    }

    bool readString(std::string& out) {
        ++_p;  // '"'
        for (;;) {
            const char* run = _p;
            while (_p != _end) {
                const auto c = static_cast<unsigned char>(*_p);
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c < 0x80) {
                    ++_p;
                } else if (!skipUtf8Sequence()) {
                    return false;
                }
            }
            out.append(run, size_t(_p - run));
            if (_p == _end || static_cast<unsigned char>(*_p) < 0x20) return false;
            if (*_p == '"') {
                ++_p;
                return true;
            }
            ++_p;  // '\\'
            if (_p == _end) return false;
            const char e = *_p++;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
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
                appendUtf8(out, cp);
                break;
            }
            default: return false;
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool readNumber(Json& out) {
        const char* start = _p;
        const bool negative = *_p == '-';
        if (negative) ++_p;
        if (_p == _end) return false;
        if (*_p == '0') {
            ++_p;
        } else if (*_p >= '1' && *_p <= '9') {
            while (_p != _end && isDigit(*_p)) ++_p;
        } else {
            return false;
        }
        bool integer = true;
        if (_p != _end && *_p == '.') {
            integer = false;
            ++_p;
            if (_p == _end || !isDigit(*_p)) return false;
            while (_p != _end && isDigit(*_p)) ++_p;
        }
        if (_p != _end && (*_p == 'e' || *_p == 'E')) {
            integer = false;
            ++_p;
            if (_p != _end && (*_p == '+' || *_p == '-')) ++_p;
            if (_p == _end || !isDigit(*_p)) return false;
            while (_p != _end && isDigit(*_p)) ++_p;
        }
        // As the general parser: an integer that fits is kept as one, else it is a double.
        if (integer) {
            if (negative) {
                std::int64_t v = 0;
                const auto r = std::from_chars(start, _p, v);
                if (r.ec == std::errc() && r.ptr == _p) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                const auto r = std::from_chars(start, _p, v);
                if (r.ec == std::errc() && r.ptr == _p) {
                    out = v;
                    return true;
                }
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, _p, d);
        // Out of range (either way) is left to the general parser.
        if (r.ec != std::errc() || r.ptr != _p || !std::isfinite(d)) return false;
        out = d;
        return true;
    }

    const char* _p;
    const char* _end;
    int _maxDepth;
};

}  // namespace

std::optional<nlohmann::ordered_json> readWellFormedJson(std::string_view text, int maxDepth) {
    return Reader(text, maxDepth).document();
}

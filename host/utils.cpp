/*
 * Converts the program's UTF-16 arguments to UTF-8 strings, refusing a whole text rather than
 * replacing a bad character in it.
 */
#include "host/utils.h"

std::string WideToUtf8(const char16_t* text) {
    if (!text) return {};
    std::string out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t cp = *p;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Reading one unit ahead stays in bounds: at the end of the text it is the terminating
            // zero, which fails the range check.
            const char16_t low = p[1];
            if (low < 0xDC00 || low > 0xDFFF) return {};  // unpaired high surrogate
            // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0
            // 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low half, which would otherwise be rejected as unpaired.
            ++p;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return {};  // unpaired low surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::vector<std::string> CollectCommandLineArguments(const QStringList& arguments) {
    std::vector<std::string> out;
    // Starts at 1 to skip the program name; an empty list yields an empty result.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        out.push_back(WideToUtf8(reinterpret_cast<const char16_t*>(arguments[i].utf16())));
    }
    return out;
}

void AttachDebugConsole() {}

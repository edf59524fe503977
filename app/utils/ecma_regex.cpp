/*
 * Rewrites JavaScript patterns for PCRE2 and runs them over text made well-formed first. translate
 * walks the pattern once and replaces the constructs whose meaning differs between the two; regex
 * compiles its result. The matching helpers all reach the engine through match or globalMatch,
 * which repair surrogates, so a caller that uses the compiled expression directly loses that step.
 * The functions keep no state between calls.
 */
#include "utils/ecma_regex.h"

namespace ecma {
namespace {

// JavaScript WhiteSpace and LineTerminator code points, as class members.
const QString kSpaceMembers = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
// Bare members without brackets, so the same text fits into both [...] and [^...].
const QString kLineTerminators = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

}  // namespace

// Must accept the same characters as kSpaceMembers, or trim and a translated \s would disagree.
bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    switch (u) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

QString trim(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin))) ++begin;
    while (end > begin && isSpace(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// Escapes are handled first, then class contents, then the bare metacharacters. Inside a class a
// dot, "^" or "$" is an ordinary member, so it has to be copied before the last group of tests
// sees it.
QString translate(const QString& pattern, Flags flags) {
    QString out;
    out.reserve(pattern.size() * 2);
    bool inClass = false;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\\' && i + 1 < n) {
            const QChar e = pattern.at(i + 1);
            ++i;
            if (e == u's') {
                // An open class takes the members alone, because a nested pair of brackets would
                // end it early: "[\s,]" becomes one class holding the spaces and the comma.
                out += inClass ? kSpaceMembers : QStringLiteral("[") + kSpaceMembers + QStringLiteral("]");
            } else if (e == u'S') {
                // Inside a class PCRE's own \S (a superset of JavaScript's) is kept: it is
                // only ever used here together with \s, as in "[\s\S]".
                out += inClass ? QStringLiteral("\\S") : QStringLiteral("[^") + kSpaceMembers + QStringLiteral("]");
            } else if (e == u'u' && i + 4 < n) {
                bool ok = false;
                const uint code = pattern.mid(i + 1, 4).toUInt(&ok, 16);
                if (ok) {
                    out += QStringLiteral("\\x{%1}").arg(code, 0, 16);
                    i += 4;
                } else {
                    out += QStringLiteral("u");
                }
            } else {
                // Both characters are copied together, so an escaped "]" does not close the class
                // and an escaped dot stays a literal dot.
                out += c;
                out += e;
            }
            continue;
        }
        if (inClass) {
            if (c == u']') inClass = false;
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A leading "^" or "]" belongs to the class syntax, not to the members.
            if (i + 1 < n && pattern.at(i + 1) == u'^') {
                out += u'^';
                ++i;
            }
            continue;
        }
        if (c == u'.') {
            // The (?s:.) group switches dot-all on for this one dot, so no pattern option is
            // needed.
            out += flags.dotAll ? QStringLiteral("(?s:.)") : QStringLiteral("[^") + kLineTerminators + QStringLiteral("]");
        } else if (c == u'^') {
            // The lookbehind has one alternative of length zero and one of length one, which PCRE2
            // accepts because each has a fixed length.
            out += flags.multiline ? QStringLiteral("(?<=\\A|[") + kLineTerminators + QStringLiteral("])")
                                   : QStringLiteral("\\A");
        } else if (c == u'$') {
            // The lookahead consumes nothing: in "a\r\nb" the multi-line pattern "a$" matches just
            // the "a" and leaves the "\r".
            out += flags.multiline ? QStringLiteral("(?=\\z|[") + kLineTerminators + QStringLiteral("])")
                                   : QStringLiteral("\\z");
        } else {
            out += c;
        }
    }
    return out;
}

QRegularExpression regex(const QString& pattern, Flags flags) {
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    // Case is the only flag passed on; the multi-line and dot-all flags are already written into
    // the translated pattern.
    if (flags.ignoreCase) options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(translate(pattern, flags), options);
}

QString wellFormed(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Most text has no surrogate at all: it is returned as it is, uncopied.
    while (i < n && !text.at(i).isSurrogate()) ++i;
    if (i == n) return text;
    // The copy shares its data until data() detaches it, so the caller's text stays unchanged.
    QString out = text;
    QChar* data = out.data();
    for (; i < n; ++i) {
        const QChar c = data[i];
        // The pair D83D DE00 is skipped whole, while D83D followed by "b" is replaced.
        if (c.isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate()) {
            ++i;  // a pair
        } else if (c.isSurrogate()) {
            data[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

QRegularExpressionMatch match(const QRegularExpression& re, const QString& text) { return re.match(wellFormed(text)); }

QRegularExpressionMatchIterator globalMatch(const QRegularExpression& re, const QString& text) {
    return re.globalMatch(wellFormed(text));
}

bool test(const QRegularExpression& re, const QString& text) { return match(re, text).hasMatch(); }

// Splitting "a,b," at commas gives "a", "b" and "" with two delimiters, so there is one piece more
// than delimiters. Pieces are cut from the original text, but delimiters come from the repaired
// copy. The delimiter list is appended to, not cleared.
QStringList split(const QString& text, const QRegularExpression& re, QStringList* delimiters) {
    QStringList pieces;
    qsizetype start = 0;
    auto it = globalMatch(re, text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedLength(0) == 0) continue;  // patterns used here never match empty
        pieces.append(text.mid(start, m.capturedStart(0) - start));
        if (delimiters) delimiters->append(m.captured(0));
        start = m.capturedEnd(0);
    }
    pieces.append(text.mid(start));
    return pieces;
}

// Replacing \d+ by "#" turns "a1b22" into "a#b#". A "\1" or "$1" in the replacement is not
// expanded.
QString replaceAll(const QString& text, const QRegularExpression& re, const QString& replacement) {
    QString out;
    qsizetype start = 0;
    auto it = globalMatch(re, text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(start, m.capturedStart(0) - start);
        out += replacement;
        start = m.capturedEnd(0);
    }
    out += text.mid(start);
    return out;
}

}  // namespace ecma

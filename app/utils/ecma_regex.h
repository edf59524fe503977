#pragma once
// Regular expressions written in JavaScript (ECMAScript) syntax, compiled for
// QRegularExpression so that they keep their JavaScript meaning:
//  - "\s" / "\S" are JavaScript white space (Unicode spaces, line terminators, U+FEFF);
//  - "." stops at all four line terminators (LF, CR, U+2028, U+2029) unless dot-all;
//  - "^" and "$" mean start and end of input (without multi-line), or of a line, where a
//    line ends at any of the four terminators; "$" never matches before a final "\n";
//  - "\uXXXX" names a UTF-16 code unit.
// "\d" and "\w" already are ASCII-only in QRegularExpression without Unicode properties.
// Every match goes through match / globalMatch / test / split / replaceAll below: they
// replace unpaired UTF-16 surrogates with U+FFFD first (QRegularExpression matches nothing
// at all in ill-formed UTF-16), which keeps every offset into the text.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "app_export.h"

namespace ecma {

struct Flags {
    bool multiline = false;
    bool dotAll = false;
    bool ignoreCase = false;
};

// The pattern rewritten in PCRE2 syntax.
APP_EXPORT QString translate(const QString& pattern, Flags flags = {});
APP_EXPORT QRegularExpression regex(const QString& pattern, Flags flags = {});

// True for the characters JavaScript's "\s" matches.
APP_EXPORT bool isSpace(QChar c);
// Removes leading and trailing JavaScript white space (String.prototype.trim).
APP_EXPORT QString trim(const QString& text);

// `text` with every unpaired surrogate replaced by U+FFFD (the same text when it has none).
APP_EXPORT QString wellFormed(const QString& text);

APP_EXPORT QRegularExpressionMatch match(const QRegularExpression& re, const QString& text);
APP_EXPORT QRegularExpressionMatchIterator globalMatch(const QRegularExpression& re, const QString& text);
// True when `re` matches somewhere in `text` (RegExp.prototype.test).
APP_EXPORT bool test(const QRegularExpression& re, const QString& text);

// Splits like String.prototype.split with a pattern: the pieces between matches,
// empty ones included (also a last empty piece after a final match). `delimiters`, when
// given, receives the text of every match in order.
APP_EXPORT QStringList split(const QString& text, const QRegularExpression& re, QStringList* delimiters = nullptr);

// Replaces every match with `replacement` taken literally.
APP_EXPORT QString replaceAll(const QString& text, const QRegularExpression& re, const QString& replacement);

}  // namespace ecma

#pragma once
// How deeply a JSON text nests its arrays and objects, counted before it is parsed: a decoded
// value nested many thousands deep overflows the stack wherever it is later copied, compared
// or written out, so such a text is refused instead of decoded.
#include <string_view>

#include "app_export.h"

// The deepest nesting a reply may have; the app server's answers use fewer than twenty.
inline constexpr int kMaxJsonNesting = 256;

// True when no array or object in `text` lies deeper than `limit` levels. Brackets inside
// strings do not count. Only nesting is judged, not whether the text is valid JSON.
APP_EXPORT bool jsonNestingWithin(std::string_view text, int limit = kMaxJsonNesting);

#pragma once
// A quick reader of well-formed JSON texts (RFC 8259) into the value nlohmann's parser gives
// for them: the same numbers (unsigned, signed or floating), the same strings, and for a key
// given twice the later value in the first key's place. It reads a reply several times
// faster than the general parser, which keeps lexer bookkeeping for error messages.
//
// It answers only what it is sure of: anything it does not read through (a fault in the
// text, a byte-order mark, a number out of range, invalid UTF-8, nesting deeper than
// `maxDepth`) gives nothing, and the caller then decides with the general parser.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "app_export.h"

APP_EXPORT std::optional<nlohmann::ordered_json> readWellFormedJson(std::string_view text, int maxDepth);

#pragma once

#include "rest/server_class.h"

#include <string>
#include <string_view>

namespace molvanta::rest {

// The text of REST answers: compact, "/" escaped, and every character
// outside printable ASCII written as \uXXXX (upper-case hex, surrogate
// pairs above U+FFFF), so the body is plain ASCII. "<", ">" and "&" are
// written \u003c, \u003e and \u0026: answers are labelled text/html, and
// none may hold markup. Bytes that are not
// valid UTF-8 are written as U+FFFD, one per byte.
std::string writeJson(const Json& value);

// A JSON string literal of the text, quotes included, by the same rules.
std::string quoteJson(std::string_view text);

}  // namespace molvanta::rest

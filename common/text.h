#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace molvanta {

// ASCII-only case helpers: names, keys and SQL words are ASCII, and a
// locale must not change how they compare.
std::string toUpperAscii(std::string_view text);
std::string toLowerAscii(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The text without blanks, tabs and line breaks at either end.
std::string trimmed(std::string_view text);

// Replaces every occurrence of Srch, left to right, without searching the
// replaced text again; an empty Srch changes nothing.
std::string ReplaceStr(const std::string& S, const std::string& Srch, const std::string& Replace);

// A URL path segment percent-encoded (everything but unreserved characters).
std::string pathSegment(std::string_view text);

// A text for people cut to a column of maxBytes bytes: whole UTF-8
// characters followed by "…". A text that fits comes back unchanged.
std::string cutToBytes(std::string_view text, std::size_t maxBytes);

// The bytes an outside service sent, as text a UTF-8 database column and a
// JSON answer can hold: UTF-8 sequences are kept, every other byte is read
// as Windows-1252 (ISO-8859-1 letters included), and NUL, which would cut
// the text short in the database, becomes U+FFFD.
std::string utf8FromOutside(std::string_view bytes);

}  // namespace molvanta

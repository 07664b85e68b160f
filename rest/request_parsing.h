#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace molvanta::rest {

struct BasicCredentials {
    std::string user;
    std::string password;
};

// The credentials of an Authorization header. Only a header beginning with
// "Basic" counts: the rest, trimmed, is Base64 of "user:password", split at
// the first colon. Anything else (no header, bad Base64, no colon, a colon
// first) gives empty credentials.
BasicCredentials parseBasicCredentials(std::string_view authorization);

// The value of the entry `name` (case-blind) of a comma-separated list of
// name=value entries such as the Pragma header; nullopt when absent.
std::optional<std::string> headerEntry(std::string_view header, std::string_view name);

struct PathSegment {
    std::string text;   // percent-decoded when the raw segment holds a "%"
    bool null = false;  // the raw segment is the literal "null"
};

// Splits the call part of a REST path ("class/method/arg...") at every "/".
// Empty segments are kept. Throws std::invalid_argument on a malformed
// percent escape.
std::vector<PathSegment> splitSegments(std::string_view path);

// A decimal number (sign, fraction and exponent allowed); nullopt when the
// whole text is not one finite number.
std::optional<double> parseNumber(std::string_view text);

}  // namespace molvanta::rest

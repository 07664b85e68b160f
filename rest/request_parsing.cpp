#include "rest/request_parsing.h"

#include "common/text.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace molvanta::rest {

namespace {

// Only spaces and tabs are blanks here; other whitespace is kept.
std::string_view trimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Malformed input sets the decoder's stream bad instead of throwing.
std::optional<std::string> decodeBase64(std::string_view text) {
    std::istringstream input{std::string(text)};
    Poco::Base64Decoder decoder(input);
    std::string decoded;
    std::array<char, 256> buffer{};
    // A short final read sets the stream's fail state, yet gcount still holds the bytes it read,
    // hence the second condition to keep the tail.
    while (decoder.read(buffer.data(), buffer.size()) || decoder.gcount() > 0) {
        decoded.append(buffer.data(), static_cast<std::size_t>(decoder.gcount()));
    }
    if (decoder.bad()) return std::nullopt;
    return decoded;
}

std::string percentDecode(std::string_view segment) {
    std::string decoded;
    try {
        // A malformed escape such as "%G1" throws here; it leaves as invalid_argument, which
        // dispatch turns into a 500 error answer.
        Poco::URI::decode(std::string(segment), decoded);
    } catch (const Poco::Exception&) {
        throw std::invalid_argument("Invalid percent-encoding in request segment " + std::string(segment));
    }
    return decoded;
}

}  // namespace

BasicCredentials parseBasicCredentials(std::string_view authorization) {
    static constexpr std::string_view scheme = "Basic";
    // The scheme match is case-sensitive; whatever follows the five characters is trimmed of
    // spaces and tabs and decoded.
    if (!authorization.starts_with(scheme)) return {};
    const auto decoded = decodeBase64(trimBlanks(authorization.substr(scheme.size())));
    if (!decoded) return {};
    const auto colon = decoded->find(':');
    // A leading colon would give an empty user, so it is refused. Only the first colon splits:
    // "u:a:b" gives user "u" and password "a:b".
    if (colon == std::string::npos || colon == 0) return {};
    return {decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::optional<std::string> headerEntry(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto comma = header.find(',');
        const auto entry = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        const auto equals = entry.find('=');
        // Entries without "=" are skipped, e.g. "no-cache, dssession=abc" yields "abc" for
        // dssession.
        if (equals == std::string_view::npos) continue;
        if (equalsIgnoringCase(trimBlanks(entry.substr(0, equals)), name)) {
            return std::string(trimBlanks(entry.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::vector<PathSegment> splitSegments(std::string_view path) {
    std::vector<PathSegment> segments;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const auto raw = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        PathSegment segment;
        // Tested on the raw text, so only a literal null is a null argument: "%6Eull" decodes to
        // the text "null" with null false.
        segment.null = raw == "null";
        segment.text = raw.find('%') == std::string_view::npos ? std::string(raw) : percentDecode(raw);
        segments.push_back(std::move(segment));
        // A trailing slash yields a final empty segment: "Foo/bar/" gives "Foo", "bar", "".
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

std::optional<double> parseNumber(std::string_view text) {
    // from_chars accepts no leading "+", so one is dropped: "+1.5" becomes "1.5"; "+-1" keeps its
    // "+" and fails.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double number = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, number, std::chars_format::general);
    // The text must be consumed whole and finite: "1e3" gives 1000, while "12abc", "" and "inf"
    // give nullopt.
    if (text.empty() || error != std::errc{} || ptr != end || !std::isfinite(number)) return std::nullopt;
    return number;
}

}  // namespace molvanta::rest

/*
 * Implements the request helpers: header lookup that ignores case, query splitting with
 * percent-decoding, reading the port from the Host header with a fallback to the connection port,
 * and redirects.
 */
#include "web/web_request.h"

#include <Poco/URI.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace molvanta::web {

namespace {

std::string decodeQueryPart(const std::string& part) {
    std::string decoded;
    // The true argument makes "+" decode to a blank, as form-encoded queries require.
    Poco::URI::decode(part, decoded, true);
    return decoded;
}

// The port part of a Host header value ("name:port" or "[v6]:port"), or "".
std::string_view hostPortText(std::string_view host) {
    const auto bracket = host.rfind(']');
    const auto colon = host.rfind(':');
    // A colon before the last "]" lies inside an IPv6 literal such as "[::1]", so there is no
    // port; for "[::1]:8080" the colon follows the bracket and "8080" is returned.
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return {};
    // Without brackets, more than one colon means a bare IPv6 address such as "::1", while
    // "example:8080" has a single colon and yields "8080".
    if (bracket == std::string_view::npos && host.find(':') != colon) return {};  // bare IPv6 address
    return host.substr(colon + 1);
}

bool sameWithoutCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string WebRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameWithoutCase(key, name)) return value;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> WebRequest::queryParameters() const {
    std::vector<std::pair<std::string, std::string>> result;
    std::size_t start = 0;
    // Using <= lets an empty query, or the part after a trailing "&", reach the empty-item check.
    // Empty items, as in "a&&b", are skipped, and an item without "=" gets an empty value, so
    // "a=1&b" gives (a,"1") and (b,"").
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const auto item = query.substr(start, end - start);
        if (!item.empty()) {
            const auto eq = item.find('=');
            result.emplace_back(decodeQueryPart(item.substr(0, eq)),
                                eq == std::string::npos ? std::string() : decodeQueryPart(item.substr(eq + 1)));
        }
        start = end + 1;
    }
    return result;
}

int WebRequest::hostPort() const {
    const auto host = header("Host");
    const auto text = hostPortText(host);
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Port text that is missing, not numeric or has trailing characters, as in "host:80x", falls
    // back to the connection's serverPort.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return serverPort;
    return port;
}

void WebResponse::redirect(const std::string& location) {
    // Only the status and a Location header are set, and the body and any other headers stay as
    // they were.
    status = 302;
    headers.emplace_back("Location", location);
}

}  // namespace molvanta::web

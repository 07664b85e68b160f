/*
 * Maps GET and HEAD request paths to files under a root. The path is percent-decoded and split
 * into segments, then rejected if it climbs out of the root, has no served extension or lies in an
 * excluded folder. Claimed files are served with their content type. Serving answers a matching
 * If-Modified-Since with 304, adds Last-Modified and strips a UTF-8 byte-order mark from text
 * files. The BeforeDispatch callback runs between claiming a path and checking the file, so it may
 * create or refresh the file first.
 */
#include "web/web_file_dispatcher.h"

#include "common/text.h"
#include "web/path_mask.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/File.h>
#include <Poco/URI.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <vector>

namespace molvanta::web {

namespace {

struct ServedExtension {
    std::string_view extension;
    std::string_view contentType;
};

constexpr std::array servedExtensions{
    ServedExtension{"css", "text/css"},   ServedExtension{"js", "text/javascript"},
    ServedExtension{"png", "image/x-png"}, ServedExtension{"htm", "text/html"},
    ServedExtension{"html", "text/html"}, ServedExtension{"jpg", "image/jpeg"},
    ServedExtension{"jpeg", "image/jpeg"}, ServedExtension{"jpe", "image/jpeg"},
    ServedExtension{"gif", "image/gif"},
};

constexpr std::string_view includeMask = "*";
// Compared with the folder in the form ruleFolder writes and without regard to case, so
// "/Templates/a/x.htm" is excluded too.
constexpr std::string_view excludeMask = "\\templates\\*";
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

// The path's segments below the root, percent-decoded, with "." and empty
// segments dropped; nothing when a segment would climb out of the root.
std::optional<std::vector<std::string>> rootSegments(std::string_view path) {
    std::string decoded;
    // Decoded before splitting, so "%2e%2e" is caught as ".." and "%2F" splits like '/'.
    Poco::URI::decode(std::string(path), decoded);
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The '<=' lets the part after the last '/' be read: "/css/a.css" gives "css" and "a.css", and
    // a trailing '/' adds only an empty segment, which is dropped.
    while (start <= decoded.size()) {
        const auto end = std::min(decoded.find('/', start), decoded.size());
        auto segment = decoded.substr(start, end - start);
        if (segment == ".." || segment.find('\0') != std::string::npos) return std::nullopt;
        if (!segment.empty() && segment != ".") segments.push_back(std::move(segment));
        start = end + 1;
    }
    return segments;
}

// The folder part, written as the directory rules expect: "\a\b\".
std::string ruleFolder(const std::vector<std::string>& segments) {
    // {"templates", "x.htm"} gives "\templates\"; a file at the root gives "\".
    std::string folder = "\\";
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) folder += segments[i] + "\\";
    return folder;
}

std::string extensionOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

std::optional<Poco::Timestamp> ifModifiedSince(const WebRequest& request) {
    const auto text = request.header("If-Modified-Since");
    Poco::DateTime time;
    int zone = 0;
    if (text.empty() || !Poco::DateTimeParser::tryParse(text, time, zone)) return std::nullopt;
    time.makeUTC(zone);
    return time.timestamp();
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the file \"" + file.filename().string() + "\"");
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Text files saved with a UTF-8 byte-order mark go out without it, labelled UTF-8.
void applyBomRule(WebResponse& response) {
    if (!response.contentType.starts_with("text/") || !response.body.starts_with(utf8Bom)) return;
    response.body.erase(0, utf8Bom.size());
    if (toLowerAscii(response.contentType).find("charset") == std::string::npos) response.contentType += "; charset=utf-8";
}

}  // namespace

std::string contentTypeForExtension(std::string_view extension) {
    const auto lower = toLowerAscii(extension);
    for (const auto& served : servedExtensions) {
        if (served.extension == lower) return std::string(served.contentType);
    }
    return {};
}

WebFileDispatcher::WebFileDispatcher(std::filesystem::path root, BeforeDispatch beforeDispatch)
    : root_(std::move(root)), beforeDispatch_(std::move(beforeDispatch)) {}

std::optional<std::filesystem::path> WebFileDispatcher::fileFor(std::string_view path) const {
    const auto segments = rootSegments(path);
    // A path of "/" alone, or of only "." segments, names no file.
    if (!segments || segments->empty()) return std::nullopt;
    if (contentTypeForExtension(extensionOf(segments->back())).empty()) return std::nullopt;
    const auto folder = ruleFolder(*segments);
    if (!matchesMask(folder, includeMask) || matchesMask(folder, excludeMask)) return std::nullopt;
    auto file = root_;
    for (const auto& segment : *segments) file /= segment;
    return file;
}

std::optional<WebResponse> WebFileDispatcher::dispatch(const WebRequest& request) const {
    if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
    const auto file = fileFor(request.path);
    if (!file) return std::nullopt;
    // Called before the existence check in serve, so the callback can write the very file this
    // request then serves.
    if (beforeDispatch_) beforeDispatch_(*file);
    return serve(request, *file);
}

WebResponse WebFileDispatcher::serve(const WebRequest& request, const std::filesystem::path& file) const {
    WebResponse response;
    std::error_code ec;
    // A missing path or a folder gets 404 with an empty body; the error code keeps the check from
    // throwing.
    if (!std::filesystem::is_regular_file(file, ec)) {
        response.status = 404;
        return response;
    }
    response.contentType = contentTypeForExtension(extensionOf(file.filename().string()));
    const auto modified = Poco::File(file.string()).getLastModified();
    // A difference below one second counts as unmodified, since the HTTP date carries whole
    // seconds while the file time may be finer.
    if (const auto since = ifModifiedSince(request); since && std::abs(*since - modified) < Poco::Timestamp::resolution()) {
        response.status = 304;
        return response;
    }
    response.headers.emplace_back("Last-Modified",
                                  Poco::DateTimeFormatter::format(modified, Poco::DateTimeFormat::HTTP_FORMAT));
    // A read failure throws here; the web module's dispatch turns it into the 500 page.
    response.body = readFile(file);
    applyBomRule(response);
    return response;
}

}  // namespace molvanta::web

/*
 * Converts a parsed request head into the module's request, and the module's answer into the bytes
 * written to the socket. answerBytes writes the status line and headers in a fixed order, adding
 * Date, a default Content-Type and nosniff. refusalBytes reuses it with an empty head, so the
 * version falls back to HTTP/1.1 and the connection is always closed.
 */
#include "web/http/http_answer.h"

#include "common/text.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timestamp.h>

#include <chrono>
#include <mutex>

namespace molvanta::web {

namespace {

constexpr const char* defaultContentType = "text/html; charset=UTF-8";

// Formatted once a second, not once an answer.
std::string httpDate() {
    // These statics are shared by all threads; the mutex guards both the second and its text, and
    // the string is copied out under the lock. cachedSecond starts at 0, so the first call always
    // formats.
    static std::mutex mutex;
    static std::time_t cachedSecond = 0;
    static std::string cached;
    const auto now = std::time(nullptr);
    std::lock_guard lock(mutex);
    if (now != cachedSecond) {
        cached = Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(now), Poco::DateTimeFormat::HTTP_FORMAT);
        cachedSecond = now;
    }
    return cached;
}

std::string reasonFor(int status, const std::string& reason) {
    if (!reason.empty()) return reason;
    // An empty reason takes Poco's standard phrase for the code, for example "Not Found" for 404.
    return Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
}

void headerLine(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out.append(": ");
    out.append(value);
    out.append("\r\n");
}

}  // namespace

WebRequest toWebRequest(const RequestHead& head, const std::string& remoteAddress, int serverPort) {
    WebRequest result;
    result.method = head.method;
    std::string_view target = head.target;
    if (const auto scheme = target.find("://"); scheme != std::string_view::npos && target.find('/') > scheme) {
        const auto pathStart = target.find('/', scheme + 3);
        target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
    }
    const auto question = target.find('?');
    // The path is everything before the first '?'; the query is what follows it, without the '?'.
    result.path = target.substr(0, question);
    if (question != std::string_view::npos) result.query = target.substr(question + 1);
    result.headers = head.headers;
    result.remoteAddress = remoteAddress;
    result.serverPort = serverPort;
    return result;
}

std::string answerBytes(const WebResponse& answer, const RequestHead& head, bool keepAlive) {
    std::string out;
    out.reserve(256 + answer.body.size());
    // Only refusals pass an empty head, so they answer as HTTP/1.1.
    out.append(head.version.empty() ? "HTTP/1.1" : head.version);
    out.append(" ");
    out.append(std::to_string(answer.status));
    out.append(" ");
    out.append(reasonFor(answer.status, answer.reason));
    out.append("\r\n");
    headerLine(out, "Date", httpDate());
    headerLine(out, "Content-Type", answer.contentType.empty() ? defaultContentType : answer.contentType);
    bool nosniff = false;
    for (const auto& [name, value] : answer.headers) {
        headerLine(out, name, value);
        // The check ignores case, so a module's own header in any spelling stops the default one.
        nosniff = nosniff || equalsIgnoringCase(name, "X-Content-Type-Options");
    }
    // No browser may take an answer for another type than its label says:
    // a JSON error shown as a page would run what a caller put in it.
    if (!nosniff) headerLine(out, "X-Content-Type-Options", "nosniff");
    if (answer.status != 304) headerLine(out, "Content-Length", std::to_string(answer.body.size()));
    // HTTP/1.0 closes by default and must be told Keep-Alive; HTTP/1.1 keeps the connection by
    // default, so nothing is sent for it.
    if (!keepAlive) headerLine(out, "Connection", "close");
    else if (head.version == "HTTP/1.0") headerLine(out, "Connection", "Keep-Alive");
    out.append("\r\n");
    // HEAD still gets the Content-Length of the body it would have had, because that header is
    // written first.
    if (head.method != "HEAD" && answer.status != 304) out.append(answer.body);
    return out;
}

std::string refusalBytes(int status, const std::string& reason) {
    WebResponse answer;
    answer.status = status;
    answer.contentType = "text/plain";
    answer.body = reason;
    return answerBytes(answer, RequestHead{}, false);
}

}  // namespace molvanta::web

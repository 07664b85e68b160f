/*
 * Parses requests incrementally as a state machine. feed passes the arrived bytes to the step for
 * the current state and returns how many were consumed, stopping at Complete or Refused so the
 * caller keeps the rest. An optional Proxy state reads a version 1 or 2 PROXY header and records
 * the caller it names. Head gathers the request line and headers up to a blank line, then checks
 * limits and framing. Body counts a Content-Length body or walks chunked framing. refuse records a
 * status and reason, and reset prepares the next request.
 */
#include "web/http/http_request_reader.h"

#include "common/address_list.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <arpa/inet.h>

namespace molvanta::web {

namespace {

// Caps chunk size lines and the line ending each chunk's data at 1024 bytes before the LF, a CR
// included.
constexpr std::size_t maxChunkLine = 1024;

constexpr std::string_view proxyV1Prefix = "PROXY ";
constexpr std::string_view proxyV2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t proxyV1Longest = 107;  // with its line end
// The 12-byte signature plus version/command, family and a two-byte length make 16 fixed bytes.
constexpr std::size_t proxyV2Fixed = 16;
constexpr const char* malformedProxy = "Bad Request: malformed PROXY header";

std::size_t proxyV2Length(std::string_view header) {
    // Bytes 14 and 15 give the length of what follows, high byte first. For example, 0x00 0x0C
    // gives 16 + 12 = 28 bytes in all.
    return proxyV2Fixed + (static_cast<unsigned char>(header[14]) << 8 | static_cast<unsigned char>(header[15]));
}

// The words of a version 1 header, split at single blanks.
std::vector<std::string_view> words(std::string_view line) {
    // Every single blank splits, so two blanks in a row yield an empty word. That changes the
    // count, which the TCP4/TCP6 check then refuses.
    std::vector<std::string_view> result;
    for (;;) {
        const auto blank = line.find(' ');
        result.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos) return result;
        line.remove_prefix(blank + 1);
    }
}

std::optional<std::string> addressOf(std::string_view text, int family) {
    // 45 characters is the longest textual IPv6 form, so longer text cannot parse.
    if (text.empty() || text.size() > 45) return std::nullopt;
    unsigned char bytes[16];
    const std::string copy(text);
    if (inet_pton(family, copy.c_str(), bytes) != 1) return std::nullopt;
    // The result is rebuilt by addressText from the raw 4 or 16 bytes, not taken as the caller
    // wrote it.
    return addressText(std::string_view(reinterpret_cast<const char*>(bytes), family == AF_INET ? 4 : 16));
}

bool isPort(std::string_view text) {
    // Leading zeros and more than five digits are refused. For example, "080" fails, "0" and
    // "65535" pass, and "65536" fails the range check.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0')) return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= 65535;
}

bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Comma-separated list elements of every header with that name.
std::vector<std::string_view> listElements(const HeaderList& headers, std::string_view name) {
    // Empty elements are kept. "a,,b" gives a, an empty element and b.
    std::vector<std::string_view> elements;
    for (const auto& [key, value] : headers) {
        if (!equalsIgnoringCase(key, name)) continue;
        std::string_view rest = value;
        for (;;) {
            const auto comma = rest.find(',');
            elements.push_back(trimBlanks(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return elements;
}

bool hasElement(const HeaderList& headers, std::string_view name, std::string_view element) {
    // Names and elements compare case-insensitively, so "Connection: Keep-Alive, CLOSE" has the
    // element close.
    const auto elements = listElements(headers, name);
    return std::any_of(elements.begin(), elements.end(),
                       [&](std::string_view e) { return equalsIgnoringCase(e, element); });
}

// The request line's length without its line end. A CR at the end of what
// has come so far may be the first half of that line end: counting it would
// refuse a line at the limit only when the network splits it there.
std::size_t requestLineLength(std::string_view head) {
    // With no LF yet, find gives npos and everything so far counts as the request line.
    auto line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line.size();
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

}  // namespace

RequestReader::RequestReader(RequestLimits limits) : limits_(limits) {}

// After this call, the first bytes are checked for a PROXY header. A header found there is refused
// unless trusted is true.
void RequestReader::expectProxyHeader(bool trusted) {
    state_ = State::Proxy;
    proxyTrusted_ = trusted;
    proxyForm_ = ProxyForm::Undecided;
}

// Returns to Head, not Proxy, for the next request on the connection; limits_ and proxyTrusted_
// are kept.
void RequestReader::reset() {
    state_ = State::Head;
    proxyForm_ = ProxyForm::Undecided;
    proxiedAddress_.reset();
    started_ = bodyStarted_ = chunked_ = false;
    buffer_.clear();
    if (buffer_.capacity() > 4096) buffer_.shrink_to_fit();  // a large head does not stay with the connection
    line_.clear();
    scanned_ = 0;
    head_ = {};
    chunk_ = Chunk::Size;
    remaining_ = bodyRead_ = 0;
    trailerSize_ = 0;
    refusalStatus_ = 0;
    refusalReason_.clear();
}

std::size_t RequestReader::feed(std::string_view input) {
    std::size_t used = 0;
    // Each step returns what it consumed and may change state. The rest goes to the next step
    // until input ends or the request is Complete or Refused.
    while (used < input.size() && (state_ == State::Proxy || state_ == State::Head || state_ == State::Body)) {
        const auto rest = input.substr(used);
        used += state_ == State::Proxy ? feedProxy(rest) : state_ == State::Head ? feedHead(rest) : feedBody(rest);
    }
    return used;
}

void RequestReader::refuse(int status, std::string reason) {
    // Once refused, feed consumes nothing more; the status and reason stay until reset.
    state_ = State::Refused;
    refusalStatus_ = status;
    refusalReason_ = std::move(reason);
    buffer_.clear();
    buffer_.shrink_to_fit();
}

std::size_t RequestReader::feedProxy(std::string_view input) {
    std::size_t used = 0;
    // Byte by byte until the first bytes tell a header from a request, so
    // that the decision never depends on how they arrive.
    while (proxyForm_ == ProxyForm::Undecided && used < input.size()) {
        buffer_.push_back(input[used++]);
        // Bytes that still fit the start of either form stay held; for example, "PRO" fits the v1
        // prefix and keeps the decision open.
        const bool v1 = proxyV1Prefix.starts_with(buffer_);
        const bool v2 = proxyV2Signature.starts_with(buffer_);
        if (!v1 && !v2) {
            // No header: what was held back begins the first request.
            std::string held;
            held.swap(buffer_);
            state_ = State::Head;
            // Only the held bytes go through here. The bytes after used reach feedHead on feed's
            // next pass, since the state is now Head.
            feedHead(held);
            return used;
        }
        // The form is settled only once the whole prefix (6 bytes) or the whole signature (12
        // bytes) has matched.
        if (v1 && buffer_.size() == proxyV1Prefix.size()) proxyForm_ = ProxyForm::V1;
        if (v2 && buffer_.size() == proxyV2Signature.size()) proxyForm_ = ProxyForm::V2;
    }
    if (proxyForm_ == ProxyForm::Undecided) return used;
    // Untrusted senders are refused only once a header is certain, so their ordinary requests
    // pass.
    if (!proxyTrusted_) {
        refuse(400, "Bad Request: PROXY header from an address that is not a trusted proxy");
        return used;
    }
    if (proxyForm_ == ProxyForm::V1) {
        const auto rest = input.substr(used);
        const auto eol = rest.find('\n');
        // room allows up to 108 bytes, one past the limit, so a missing line end is noticed after
        // a bounded read. For example, with 6 bytes held, at most 102 more are taken.
        const auto room = proxyV1Longest + 1 - std::min(buffer_.size(), proxyV1Longest + 1);
        const auto take = std::min(eol == std::string_view::npos ? rest.size() : eol + 1, room);
        buffer_.append(rest.substr(0, take));
        used += take;
        // An LF within the limit ends the header; parseProxyV1 then requires it to be preceded by
        // CR.
        if (buffer_.ends_with('\n')) parseProxyV1();
        else if (buffer_.size() > proxyV1Longest) refuse(400, "Bad Request: PROXY header too long");
        return used;
    }
    // Version 2 is read in two steps: first the 16 fixed bytes, then bytes up to the total length
    // they announce.
    while (used < input.size() && state_ == State::Proxy) {
        const auto need = buffer_.size() < proxyV2Fixed ? proxyV2Fixed : proxyV2Length(buffer_);
        const auto take = std::min(input.size() - used, need - buffer_.size());
        buffer_.append(input.substr(used, take));
        used += take;
        if (buffer_.size() < proxyV2Fixed) continue;
        // The announced length is checked before its bytes are awaited, so an oversized header is
        // refused after 16 bytes.
        if (proxyV2Length(buffer_) > limits_.proxyHeader) refuse(400, "Bad Request: PROXY header too long");
        else if (buffer_.size() == proxyV2Length(buffer_)) parseProxyV2();
    }
    return used;
}

// "PROXY TCP4|TCP6 source destination sport dport" or "PROXY UNKNOWN ...",
// ended by CR LF.
void RequestReader::parseProxyV1() {
    std::string_view line = buffer_;
    if (!line.ends_with("\r\n")) return refuse(400, malformedProxy);
    line.remove_suffix(2);
    const auto w = words(line);
    if (w.size() >= 2 && w[1] == "UNKNOWN") {
        // The balancer does not know the caller: the connection's own address stands.
    } else {
        // TCP4 and TCP6 need exactly six words: PROXY, the protocol, two addresses and two ports.
        const int family = w.size() == 6 && w[1] == "TCP4" ? AF_INET : w.size() == 6 && w[1] == "TCP6" ? AF_INET6 : 0;
        if (family == 0) return refuse(400, malformedProxy);
        auto source = addressOf(w[2], family);
        // The destination address and both ports are only validated; only the source is kept.
        if (!source || !addressOf(w[3], family) || !isPort(w[4]) || !isPort(w[5])) return refuse(400, malformedProxy);
        proxiedAddress_ = std::move(source);
    }
    buffer_.clear();
    state_ = State::Head;
}

// The binary form: signature, version and command, family, length, then
// the addresses and extensions (type, length, value).
void RequestReader::parseProxyV2() {
    const std::string_view header = buffer_;
    const auto versionCommand = static_cast<unsigned char>(header[12]);
    const auto family = static_cast<unsigned char>(header[13]);
    // The high nibble is the version and must be 2. The low nibble is the command, 0 or 1, and
    // with 0 any addresses are ignored.
    if (versionCommand >> 4 != 2 || (versionCommand & 0x0F) > 1) return refuse(400, malformedProxy);
    const bool local = (versionCommand & 0x0F) == 0;
    auto body = header.substr(proxyV2Fixed);
    std::size_t addresses = 0;
    // 12 and 36 bytes are two 4-byte or two 16-byte addresses plus two 2-byte ports. Family 0
    // carries no addresses.
    if (family == 0x11) addresses = 12;
    else if (family == 0x21) addresses = 36;
    else if (family != 0x00 && !local) return refuse(400, "Bad Request: PROXY header for a transport other than TCP");
    if (!local && body.size() < addresses) return refuse(400, malformedProxy);
    std::optional<std::string> source;
    if (!local && addresses > 0) {
        source = addressText(body.substr(0, addresses == 12 ? 4 : 16));
        body.remove_prefix(addresses);
        // The bytes after the addresses must split exactly into records of a 3-byte head plus the
        // length it states. For example, 5 bytes 01 00 02 xx xx form one record, while 4 bytes
        // would overrun and be refused.
        for (std::size_t at = 0; at < body.size();) {
            if (body.size() - at < 3) return refuse(400, malformedProxy);
            at += 3 + (static_cast<unsigned char>(body[at + 1]) << 8 | static_cast<unsigned char>(body[at + 2]));
            if (at > body.size()) return refuse(400, malformedProxy);
        }
    }
    // For a local command or family 0, source is empty, so the connection's own address stands.
    proxiedAddress_ = std::move(source);
    buffer_.clear();
    state_ = State::Head;
}

std::size_t RequestReader::feedHead(std::string_view input) {
    std::size_t used = 0;
    if (!started_) {
        // Blank lines before a request line are ignored.
        while (used < input.size() && (input[used] == '\r' || input[used] == '\n')) ++used;
        // Input made only of line ends leaves started_ false and consumes everything.
        if (used == input.size()) return used;
        started_ = true;
    }
    const auto before = buffer_.size();
    buffer_.append(input.substr(used));
    // Scanning resumes two bytes before where the last call stopped, so a terminator split across
    // arrivals is still found. For example, with 10 bytes scanned, the scan restarts at index 8.
    for (std::size_t i = scanned_ > 2 ? scanned_ - 2 : 0; i < buffer_.size(); ++i) {
        if (buffer_[i] != '\n') continue;
        std::size_t end = 0;
        if (i + 1 < buffer_.size() && buffer_[i + 1] == '\n') end = i + 2;
        else if (i + 2 < buffer_.size() && buffer_[i + 1] == '\r' && buffer_[i + 2] == '\n') end = i + 3;
        if (end == 0) continue;
        // Bytes after the blank line are cut off. For example, 40 bytes held, a 100-byte input and
        // a head ending at 70 gives a return of used + 30, leaving the rest to the caller.
        buffer_.resize(end);
        // The same checks, in the same order, as on a head still arriving:
        // the answer must not depend on where the bytes were split.
        if (requestLineLength(buffer_) > limits_.requestLine) {
            refuse(414, "URI Too Long");
        } else if (end - 1 > limits_.requestLine + limits_.headerSection) {
            refuse(431, "Request Header Fields Too Large");
        } else {
            parseHead();
        }
        return used + (end - before);
    }
    // No blank line yet: all of input is kept, and the next call scans mainly the new bytes.
    scanned_ = buffer_.size();
    if (requestLineLength(buffer_) > limits_.requestLine) {
        refuse(414, "URI Too Long");
    } else if (buffer_.size() > limits_.requestLine + limits_.headerSection) {
        refuse(431, "Request Header Fields Too Large");
    }
    return input.size();
}

void RequestReader::parseHead() {
    // Lines may end in LF or CR LF. One trailing CR is dropped, and a CR anywhere else is refused.
    std::string_view rest = buffer_;
    bool first = true;
    while (state_ == State::Head) {
        const auto eol = rest.find('\n');
        if (eol == std::string_view::npos) break;
        auto line = rest.substr(0, eol);
        rest.remove_prefix(eol + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos) return refuse(400, "Bad Request: stray carriage return");
        if (first) {
            parseRequestLine(line);
            first = false;
        } else if (line.empty()) {
            break;
        } else {
            parseHeaderLine(line);
        }
    }
    if (state_ != State::Head) return;
    buffer_.clear();
    decideFraming();
}

void RequestReader::parseRequestLine(std::string_view line) {
    // The method ends at the first blank and the version starts after the last. For example, "GET
    // /a b HTTP/1.1" gives the target "/a b", which the blank then fails.
    const auto firstSpace = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return refuse(400, "Bad Request: malformed request line");
    const auto method = line.substr(0, firstSpace);
    const auto target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const auto version = line.substr(lastSpace + 1);
    const bool targetOk = !target.empty() && std::all_of(target.begin(), target.end(), [](unsigned char c) {
        return c > ' ' && c != 0x7F;
    });
    const bool versionForm = version.size() == 8 && version.starts_with("HTTP/") && std::isdigit(static_cast<unsigned char>(version[5])) &&
                             version[6] == '.' && std::isdigit(static_cast<unsigned char>(version[7]));
    if (!isToken(method) || !targetOk || !versionForm) return refuse(400, "Bad Request: malformed request line");
    // A well-formed version other than 1.0 or 1.1, such as HTTP/2.0, gets 505 instead of 400.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(505, "HTTP Version Not Supported");
    head_.method = method;
    head_.target = target;
    head_.version = version;
}

void RequestReader::parseHeaderLine(std::string_view line) {
    // The count is checked before adding, so at most headerCount headers are kept.
    if (head_.headers.size() >= limits_.headerCount) return refuse(431, "Request Header Fields Too Large");
    // A folded line or a blank before the colon could be read differently
    // by another server on the way.
    const auto colon = line.find(':');
    // line is never empty here, because parseHead stops at the first empty line.
    if (isBlank(line.front()) || colon == std::string_view::npos || !isToken(line.substr(0, colon)))
        return refuse(400, "Bad Request: malformed header line");
    // Surrounding blanks are dropped. A tab inside the value is allowed; other control bytes and
    // DEL are not.
    const auto value = trimBlanks(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return (c < ' ' && c != '\t') || c == 0x7F; }))
        return refuse(400, "Bad Request: control character in a header");
    head_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
}

void RequestReader::decideFraming() {
    const auto& headers = head_.headers;
    // One Host names the site; with two, servers on the way could route by
    // one and answer for the other. HTTP/1.0 callers may leave it out.
    const auto hosts = std::count_if(headers.begin(), headers.end(),
                                     [](const auto& h) { return equalsIgnoringCase(h.first, "Host"); });
    if (hosts > 1) return refuse(400, "Bad Request: more than one Host");
    if (hosts == 0 && head_.version == "HTTP/1.1") return refuse(400, "Bad Request: no Host");
    // HTTP/1.1 stays open unless Connection lists close. HTTP/1.0 closes unless it lists
    // keep-alive.
    head_.keepAlive = head_.version == "HTTP/1.1" ? !hasElement(headers, "Connection", "close")
                                                  : hasElement(headers, "Connection", "keep-alive");
    head_.expectsContinue = hasElement(headers, "Expect", "100-continue");
    const bool hasLength = hasHeader(headers, "Content-Length");
    if (hasHeader(headers, "Transfer-Encoding")) {
        if (hasLength) return refuse(400, "Bad Request: Content-Length together with Transfer-Encoding");
        const auto codings = listElements(headers, "Transfer-Encoding");
        // Only a single chunked coding on HTTP/1.1 is accepted; "gzip, chunked" has two elements
        // and is refused.
        if (codings.size() != 1 || !equalsIgnoringCase(codings[0], "chunked") || head_.version != "HTTP/1.1")
            return refuse(400, "Bad Request: unsupported Transfer-Encoding");
        chunked_ = true;
        state_ = State::Body;
        return;
    }
    if (!hasLength) {
        state_ = State::Complete;
        return;
    }
    std::uint64_t length = 0;
    bool first = true;
    // Repeated or comma-listed values must all be equal: "5, 5" gives 5, while "5, 6" is refused.
    // More than 18 digits are refused, which keeps the value within 64 bits.
    for (const auto element : listElements(headers, "Content-Length")) {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(element.data(), element.data() + element.size(), value);
        if (element.empty() || error != std::errc() || end != element.data() + element.size() || element.size() > 18)
            return refuse(400, "Bad Request: invalid Content-Length");
        if (!first && value != length) return refuse(400, "Bad Request: differing Content-Length values");
        length = value;
        first = false;
    }
    // The declared length is checked against the limit before any body byte is read.
    if (length > limits_.body) return refuse(413, "Content Too Large");
    remaining_ = length;
    state_ = length == 0 ? State::Complete : State::Body;
}

std::size_t RequestReader::feedBody(std::string_view input) {
    bodyStarted_ = true;
    if (chunked_) return feedChunked(input);
    // Only the bytes the body still needs are taken; the rest is left for the next request.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
    remaining_ -= n;
    if (remaining_ == 0) state_ = State::Complete;
    return n;
}

// Gathers one line in buffer_ across calls, moving used past its LF. On true, the line is in line_
// without its CR. The limit counts the bytes before the LF, a CR included.
bool RequestReader::takeLine(std::string_view input, std::size_t& used, std::size_t limit) {
    const auto eol = input.find('\n', used);
    const auto end = eol == std::string_view::npos ? input.size() : eol;
    buffer_.append(input.substr(used, end - used));
    used = eol == std::string_view::npos ? input.size() : eol + 1;
    if (buffer_.size() > limit) {
        refuse(400, "Bad Request: chunk line too long");
        return false;
    }
    if (eol == std::string_view::npos) return false;
    if (buffer_.ends_with('\r')) buffer_.pop_back();
    if (buffer_.find('\r') != std::string::npos) {
        refuse(400, "Bad Request: stray carriage return");
        return false;
    }
    line_.swap(buffer_);
    buffer_.clear();
    return true;
}

std::size_t RequestReader::feedChunked(std::string_view input) {
    std::size_t used = 0;
    while (used < input.size() && state_ == State::Body) {
        switch (chunk_) {
            case Chunk::Size:
                // false means takeLine either consumed all input while still waiting for the line,
                // or refused.
                if (!takeLine(input, used, maxChunkLine)) return used;
                chunkSizeLine();
                break;
            case Chunk::Data: {
                // Data bytes are counted down from remaining_, not kept.
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size() - used));
                used += n;
                remaining_ -= n;
                if (remaining_ == 0) chunk_ = Chunk::DataEnd;
                break;
            }
            case Chunk::DataEnd:
                if (!takeLine(input, used, maxChunkLine)) return used;
                if (!line_.empty()) refuse(400, "Bad Request: chunk longer than its size");
                else chunk_ = Chunk::Size;
                break;
            case Chunk::Trailer:
                // A trailer line may use only what is left of headerSection, with each earlier
                // line counted plus 2 for its line end. For example, 100 with 60 used leaves 40.
                if (!takeLine(input, used, limits_.headerSection - std::min(trailerSize_, limits_.headerSection))) return used;
                trailerSize_ += line_.size() + 2;
                // An empty line ends the trailer and the request; trailer fields are counted, not
                // stored.
                if (line_.empty()) state_ = State::Complete;
                break;
        }
    }
    return used;
}

// Hex digits, then nothing or a ";" extension; anything else is malformed.
void RequestReader::chunkSizeLine() {
    const std::string_view line = line_;
    std::uint64_t size = 0;
    // Parsing in base 16 stops at the first non-hex character. For example, "1a;x=y" gives size
    // 26, 2 digits and the rest ";x=y".
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    const auto digits = static_cast<std::size_t>(end - line.data());
    const auto rest = trimBlanks(line.substr(digits));
    // The cap of 15 hex digits keeps one chunk size under 2^60.
    if (digits == 0 || digits > 15 || error != std::errc() || (!rest.empty() && rest.front() != ';'))
        return refuse(400, "Bad Request: malformed chunk size");
    bodyRead_ += size;
    // The running total of announced sizes is checked, so an oversized body is refused before its
    // data arrives.
    if (bodyRead_ > limits_.body) return refuse(413, "Content Too Large");
    remaining_ = size;
    // A zero size ends the data and moves on to the trailer.
    chunk_ = size == 0 ? Chunk::Trailer : Chunk::Data;
}

}  // namespace molvanta::web

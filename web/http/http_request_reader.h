#pragma once

#include "web/web_request.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace molvanta::web {

// What a caller may send in one request. Beyond these the request is
// refused with a 4xx before the rest of it is read, so an oversized
// request never grows the server's memory.
struct RequestLimits {
    std::size_t requestLine = 8 * 1024;
    std::size_t headerSection = 16 * 1024;  // every header line together
    std::size_t headerCount = 100;
    std::uint64_t body = 1024 * 1024;
    // A PROXY header of version 2 with its extensions (version 1 has its own
    // limit of 107 bytes).
    std::size_t proxyHeader = 1024;
};

struct RequestHead {
    std::string method;
    std::string target;
    std::string version;  // "HTTP/1.1" or "HTTP/1.0"
    HeaderList headers;   // values without surrounding blanks
    bool keepAlive = false;
    bool expectsContinue = false;
};

// Reads one request from a connection's bytes as they arrive: keeps the
// head, checks the framing of the body and drops it (no request of this
// server carries one). A request whose length is ambiguous (Content-Length
// together with Transfer-Encoding, differing Content-Length values, a
// transfer coding other than chunked, a malformed chunk size) is refused
// with 400, so no part of it can be read as a request of its own; so is an
// HTTP/1.1 request without Host, and any request with more than one.
//
// A connection may begin with a PROXY protocol header (version 1 or 2), the
// way a balancer hands on its caller's address. Where the listener expects
// one, the reader takes it before the first request: from a trusted
// balancer it is read strictly; from anyone else it is refused with 400,
// since believing it would let a caller choose its own address.
class RequestReader {
public:
    enum class State { Proxy, Head, Body, Complete, Refused };

    explicit RequestReader(RequestLimits limits = {});

    // Before the first byte of a connection: whether it may open with a
    // PROXY header (trusted) or must not (refused when it does).
    void expectProxyHeader(bool trusted);
    // The caller's address from a PROXY header, once; nothing when there was
    // none or it named no address (a LOCAL one, the balancer's own check).
    std::optional<std::string> takeProxiedAddress() { return std::exchange(proxiedAddress_, std::nullopt); }

    // Takes bytes from the front of `input` and returns how many it used;
    // it stops at the end of the request, leaving the bytes of the next one.
    std::size_t feed(std::string_view input);

    State state() const { return state_; }
    // True once a byte of this request (other than blank lines before it),
    // or of a PROXY header, arrived.
    bool started() const { return started_ || !buffer_.empty(); }
    // A body is announced and the caller asked to be told to send it.
    bool awaitingContinue() const { return state_ == State::Body && head_.expectsContinue && !bodyStarted_; }
    const RequestHead& head() const { return head_; }
    int refusalStatus() const { return refusalStatus_; }
    const std::string& refusalReason() const { return refusalReason_; }

    // Ready for the next request on the same connection.
    void reset();

private:
    enum class Chunk { Size, Data, DataEnd, Trailer };

    std::size_t feedProxy(std::string_view input);
    void parseProxyV1();
    void parseProxyV2();
    std::size_t feedHead(std::string_view input);
    std::size_t feedBody(std::string_view input);
    std::size_t feedChunked(std::string_view input);
    bool takeLine(std::string_view input, std::size_t& used, std::size_t limit);
    void parseHead();
    void parseRequestLine(std::string_view line);
    void parseHeaderLine(std::string_view line);
    void decideFraming();
    void chunkSizeLine();
    void refuse(int status, std::string reason);

    RequestLimits limits_;
    State state_ = State::Head;
    bool started_ = false;
    bool bodyStarted_ = false;
    std::string buffer_;  // the head so far, then the chunk line so far
    std::string line_;    // the last whole chunk or trailer line
    std::size_t scanned_ = 0;
    RequestHead head_;
    bool chunked_ = false;
    Chunk chunk_ = Chunk::Size;
    std::uint64_t remaining_ = 0;  // body bytes still to come (or of the chunk)
    std::uint64_t bodyRead_ = 0;
    std::size_t trailerSize_ = 0;
    int refusalStatus_ = 0;
    std::string refusalReason_;
    bool proxyTrusted_ = false;
    enum class ProxyForm { Undecided, V1, V2 } proxyForm_ = ProxyForm::Undecided;
    std::optional<std::string> proxiedAddress_;
};

}  // namespace molvanta::web

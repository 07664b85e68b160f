// Reading requests from a connection's bytes: heads, body framing, limits.
#include "web/http/http_request_reader.h"

#include "web/http/fuzz/request_reader_transcript.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>

namespace molvanta::web {
namespace {

using State = RequestReader::State;

// Both delivery modes must agree. Fed whole, feed stops at the end of the first head and returns
// its length, leaving the second request unread. Fed byte by byte, the loop stops once the state
// leaves Head, so used counts exactly the bytes the reader accepted.
TEST(RequestReader, ReadsAHeadAndLeavesTheNextRequest) {
    const std::string first = "GET /api/rest/X/Y?SID=1 HTTP/1.1\r\nHost: h\r\nPragma:  dssession=abc \r\n\r\n";
    const std::string next = "GET /second HTTP/1.1\r\nHost: h\r\n\r\n";
    for (const bool byteByByte : {false, true}) {
        RequestReader reader;
        const std::string input = first + next;
        std::size_t used = 0;
        // One byte per call, and the loop ends as soon as the head is complete, so no byte of the
        // second request is ever offered.
        if (byteByByte) {
            while (reader.state() == State::Head) used += reader.feed(std::string_view(input).substr(used, 1));
        } else {
            used = reader.feed(input);
        }
        ASSERT_EQ(reader.state(), State::Complete);
        // The first request has no body, so the consumed count equals its head alone.
        EXPECT_EQ(used, first.size());
        EXPECT_EQ(reader.head().method, "GET");
        EXPECT_EQ(reader.head().target, "/api/rest/X/Y?SID=1");
        EXPECT_EQ(reader.head().headers, (HeaderList{{"Host", "h"}, {"Pragma", "dssession=abc"}}));
        // An HTTP/1.1 request without a Connection header keeps the connection open.
        EXPECT_TRUE(reader.head().keepAlive);
    }
}

// Keep-alive defaults by version: 1.1 stays open unless Connection says close, matched regardless
// of case, and 1.0 closes unless it asks for keep-alive. The last case shows that leading blank
// lines are skipped, bare line feeds end lines and a lower-case host field satisfies the Host
// rule.
TEST(RequestReader, KeepAliveFollowsVersionAndConnectionHeader) {
    const struct {
        const char* request;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: Close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},  // HTTP/1.0 may leave Host out
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"\r\n\r\nGET / HTTP/1.1\nhost: h\n\n", true},  // blank lines first, bare line feeds
    };
    for (const auto& c : cases) {
        RequestReader reader;
        reader.feed(c.request);
        ASSERT_EQ(reader.state(), State::Complete) << c.request;
        EXPECT_EQ(reader.head().keepAlive, c.keepAlive) << c.request;
    }
}

// Each body is consumed by its framing but never exposed, so feed must return exactly the
// request's length and leave the following GET unread. Two identical Content-Length headers are
// accepted. The chunked case walks a chunk extension, the hexadecimal size A (ten bytes), the zero
// chunk and a trailer field before the final blank line.
TEST(RequestReader, BodiesAreReadByTheirFramingAndDropped) {
    const struct {
        std::string request;
        std::string next;
    } cases[] = {
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", "GET /n HTTP/1.1\r\n\r\n"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
         "GET /n HTTP/1.1\r\n\r\n"},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\nA\r\n0123456789\r\n0\r\n"
         "X-T: 1\r\n\r\n",
         "GET /n HTTP/1.1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        RequestReader reader;
        EXPECT_EQ(reader.feed(c.request + c.next), c.request.size()) << c.request;
        EXPECT_EQ(reader.state(), State::Complete) << c.request;
    }
}

// Anything another server on the way could read with other bounds is
// refused, as are requests beyond the limits and requests that do not name
// exactly one Host (HTTP/1.0 may name none).
TEST(RequestReader, AmbiguousMalformedAndOversizedRequestsAreRefused) {
    // The limits are small so a short string reaches each bound. A request line over 64 bytes
    // gives 414. A head over 128 bytes or with more than 4 fields gives 431. A body over 100 bytes
    // gives 413.
    const RequestLimits limits{.requestLine = 64, .headerSection = 128, .headerCount = 4, .body = 100};
    // Builds one field line; for example, n = 3 gives "X-3: v" plus CRLF, and five such lines
    // exceed the headerCount of 4.
    const auto header = [](int n) { return "X-" + std::to_string(n) + ": v\r\n"; };
    const std::string post = "POST / HTTP/1.1\r\nHost: h\r\n";
    // The cases cover conflicting framing: both length headers in either order, differing or
    // listed lengths, signed or hexadecimal lengths, any coding but plain chunked, and chunked in
    // HTTP/1.0. They also cover bad chunk size lines, a chunk longer than its size ("2" then
    // "abc"), folded, spaced or CR-broken field names, a blank inside the target, an unsupported
    // version (505), and a missing or repeated Host, even with the same value or in another case.
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {post + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n", 400},
        {post + "Content-Length: 4\r\nContent-Length: 5\r\n\r\n", 400},
        {post + "Content-Length: 4, 5\r\n\r\n", 400},
        {post + "Content-Length: +4\r\n\r\n", 400},
        {post + "Content-Length: 0x4\r\n\r\n", 400},
        {post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 400},
        {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {post + "Transfer-Encoding: chunked\r\n\r\n5 x\r\n", 400},
        {post + "Transfer-Encoding: chunked\r\n\r\n-5\r\n", 400},
        {post + "Transfer-Encoding: chunked\r\n\r\n\r\n", 400},
        {post + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHo\rst: a\r\n\r\n", 400},
        {"GET /a b HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nhOST: b\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"GET /" + std::string(100, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"GET /" + std::string(100, 'a'), 414},
        {"GET / HTTP/1.1\r\nX: " + std::string(200, 'v'), 431},
        {"GET / HTTP/1.1\r\n" + header(1) + header(2) + header(3) + header(4) + header(5) + "\r\n", 431},
        {post + "Content-Length: 101\r\n\r\n", 413},
        {post + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'a') + "\r\n40\r\n", 413},
    };
    // Several inputs stop before the head ends. The 100-byte target with no line end is 105 bytes,
    // already past the 64-byte line limit, so it is refused without waiting for more. The
    // unfinished 200-byte field is refused the same way. Content-Length 101 is refused before any
    // body byte. The chunked body reads 64 bytes and is refused at a size line announcing 64 more,
    // 128 in all, over the 100 limit.
    for (const auto& c : cases) {
        RequestReader reader(limits);
        reader.feed(c.request);
        EXPECT_EQ(reader.state(), State::Refused) << c.request;
        EXPECT_EQ(reader.refusalStatus(), c.status) << c.request;
    }
}

// started() turns true with the first bytes of a request line, even an unfinished one. With
// Expect: 100-continue and a Content-Length, awaitingContinue holds once the head is read and
// before the body arrives.
TEST(RequestReader, WaitsForMoreAndStartsOverAfterReset) {
    RequestReader reader;
    reader.feed("GET / HT");
    EXPECT_EQ(reader.state(), State::Head);
    EXPECT_TRUE(reader.started());
    reader.feed("TP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    EXPECT_TRUE(reader.awaitingContinue());
    reader.feed("abc");
    EXPECT_EQ(reader.state(), State::Complete);

    // After reset, a blank line ahead of a request does not count as a start, in line with the
    // leading blank lines the reader skips.
    reader.reset();
    EXPECT_FALSE(reader.started());
    reader.feed("\r\n");
    EXPECT_FALSE(reader.started());
    reader.feed("DELETE /x HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(reader.state(), State::Complete);
    EXPECT_EQ(reader.head().method, "DELETE");
}

// The PROXY headers HAProxy, nginx and cloud balancers send.
std::string proxyV2(unsigned char command, unsigned char family, std::string addresses, std::string extensions = {}) {
    // The binary form opens with its fixed 12-byte signature. A version-and-command byte and a
    // family byte follow, then a two-byte big-endian length of everything after; for example, the
    // 12 IPv4 address bytes give length bytes 0 and 12.
    std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
    header += static_cast<char>(command);
    header += static_cast<char>(family);
    const auto length = addresses.size() + extensions.size();
    header += static_cast<char>(length >> 8);
    header += static_cast<char>(length & 0xFF);
    return header + addresses + extensions;
}

// Turns integers into chars so that byte values above 127 can be listed; each value is narrowed to
// char.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

const std::string v4Addresses = bytes({203, 0, 113, 7, 10, 0, 0, 1, 0xC3, 0x50, 0x1F, 0x90});
const std::string v6Addresses = bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5,  // source
                                       0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x12, 0x34, 0x1F, 0x90});

// With a header expected, feed consumes the header and the first request together and stops before
// the second. The text and binary forms name the same caller. LOCAL, UNSPEC and UNKNOWN give no
// address, and a connection that sends no header still has its request read.
TEST(RequestReader, ATrustedProxyHeaderNamesTheCaller) {
    const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
    const struct {
        std::string header;
        std::optional<std::string> caller;
    } cases[] = {
        {"PROXY TCP4 203.0.113.7 10.0.0.1 50000 8080\r\n", "203.0.113.7"},
        {"PROXY TCP6 2001:db8::5 2001:db8::1 4660 8080\r\n", "2001:db8::5"},
        {"PROXY UNKNOWN\r\n", std::nullopt},
        {"PROXY UNKNOWN ffff:f::1 ffff:f::2 1 2\r\n", std::nullopt},
        {proxyV2(0x21, 0x11, v4Addresses), "203.0.113.7"},
        {proxyV2(0x21, 0x21, v6Addresses), "2001:db8::5"},
        {proxyV2(0x21, 0x11, v4Addresses, bytes({0x04, 0, 2, 0, 0}) + bytes({0x05, 0, 0})), "203.0.113.7"},
        {proxyV2(0x20, 0x00, ""), std::nullopt},            // LOCAL: the balancer's own health check
        {proxyV2(0x20, 0x11, v4Addresses), std::nullopt},   // LOCAL ignores any addresses
        {proxyV2(0x21, 0x00, ""), std::nullopt},            // UNSPEC: the connection's address stands
        {"", std::nullopt},                                 // no header at all
        {"\r\n", std::nullopt},                             // a blank line, then the request
    };
    // Extension records follow the addresses as type, two-byte length and value; the case with
    // extensions has a 0x04 record holding two value bytes and a 0x05 record holding none, both
    // skipped.
    for (const auto& c : cases) {
        RequestReader reader;
        reader.expectProxyHeader(true);
        const auto input = c.header + get + get;
        EXPECT_EQ(reader.feed(input), c.header.size() + get.size()) << c.header;
        ASSERT_EQ(reader.state(), State::Complete) << c.header;
        EXPECT_EQ(reader.takeProxiedAddress(), c.caller) << c.header;
        // Only a connection's first bytes may be a header.
        reader.reset();
        // After reset the reader no longer takes a header, so this PROXY line is refused instead
        // of parsed.
        reader.feed("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\r\n\r\n");
        EXPECT_EQ(reader.state(), State::Refused);
    }
}

// A header from a peer that is not trusted is refused in every form, even LOCAL. A trusted one
// must be exact: a CRLF ending, single blanks, an address of the named family, ports without
// leading zeros and under 65536, all six fields, a known protocol, dotted quads without leading
// zeros, binary version 2, a known command and TCP.
TEST(RequestReader, ProxyHeadersThatAreNotTrustedOrNotWellFormedAreRefused) {
    // Only proxyHeader is set and the other limits keep their defaults. The last binary case is 16
    // fixed bytes, 12 address bytes and 60 padding bytes, 88 in all, over the 64 set here.
    const RequestLimits limits{.proxyHeader = 64};
    const struct {
        std::string header;
        bool trusted;
    } cases[] = {
        {"PROXY TCP4 203.0.113.7 10.0.0.1 50000 8080\r\n", false},
        {proxyV2(0x21, 0x11, v4Addresses), false},
        {proxyV2(0x20, 0x00, ""), false},
        {"PROXY TCP4 203.0.113.7 10.0.0.1 50000 8080\n", true},       // bare line feed
        {"PROXY TCP4 203.0.113.7  10.0.0.1 50000 8080\r\n", true},   // two blanks
        {"PROXY TCP4 2001:db8::5 10.0.0.1 50000 8080\r\n", true},    // family and address differ
        {"PROXY TCP4 203.0.113.7 10.0.0.1 050000 8080\r\n", true},
        {"PROXY TCP4 203.0.113.7 10.0.0.1 65536 8080\r\n", true},
        {"PROXY TCP4 203.0.113.7 10.0.0.1 50000\r\n", true},
        {"PROXY TCP5 203.0.113.7 10.0.0.1 50000 8080\r\n", true},
        {"PROXY TCP4 203.0.113.07 10.0.0.1 50000 8080\r\n", true},
        {"PROXY UNKNOWN " + std::string(100, 'x') + "\r\n", true},  // beyond 107 bytes
        {proxyV2(0x11, 0x11, v4Addresses), true},                      // version 1 in binary
        {proxyV2(0x22, 0x11, v4Addresses), true},                      // no such command
        {proxyV2(0x21, 0x12, v4Addresses), true},                      // UDP
        {proxyV2(0x21, 0x11, v4Addresses.substr(0, 8)), true},        // addresses cut short
        {proxyV2(0x21, 0x11, v4Addresses, bytes({0x04, 0, 9, 0})), true},  // extension cut short
        {proxyV2(0x21, 0x11, v4Addresses, std::string(60, '\0')), true},   // over the limit
    };
    // Every refusal is 400 and leaves no address to take. The "extension cut short" case declares
    // nine value bytes but supplies one.
    for (const auto& c : cases) {
        RequestReader reader(limits);
        reader.expectProxyHeader(c.trusted);
        reader.feed(c.header + "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_EQ(reader.state(), State::Refused) << c.header;
        EXPECT_EQ(reader.refusalStatus(), 400) << c.header;
        EXPECT_FALSE(reader.takeProxiedAddress()) << c.header;
    }
    // A truncated header waits for the rest (the listener's head time-out ends it).
    RequestReader reader;
    reader.expectProxyHeader(true);
    // Twenty bytes are the 16 fixed ones plus four address bytes, so the reader stays in Proxy and
    // already counts as started.
    reader.feed(proxyV2(0x21, 0x11, v4Addresses).substr(0, 20));
    EXPECT_EQ(reader.state(), State::Proxy);
    EXPECT_TRUE(reader.started());
}

// The fuzz target's property over seeds near the limits and the framing
// edges: the listener reads the same requests and refusals wherever the
// network splits the bytes.
TEST(RequestReader, TheSameBytesGiveTheSameRequestsHoweverTheySplit) {
    // Each seed runs in three proxy modes, against both seed sets, under the small and the default
    // limits. deliveries splits the bytes in several ways, and every split must equal the whole
    // delivery.
    const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string post = "POST / HTTP/1.1\r\nHost: h\r\n";
    const std::string seeds[] = {
        get + "POST /b HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc" + get,
        post + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\nX-T: 1\r\n\r\n" + get,
        "\r\n\nGET /lf HTTP/1.1\nHost: h\n\nGET /0 HTTP/1.0\r\n\r\n\r\n",
        // a request line at the limit, its CR arriving apart from its LF
        "GET /" + std::string(50, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n",
        // a request line over the limit in a head over the limit
        "GET /" + std::string(60, 'a') + " HTTP/1.1\r\nX: " + std::string(150, 'v') + "\r\n\r\n",
        "GET / HTTP/1.1\r\nX: " + std::string(170, 'v') + "\r\n\r\n",
        "GET / HTTP/1.1\r\nX: " + std::string(171, 'v') + "\r\n\r\n",
        post + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'a') + "\r\n40\r\n",
        post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + get,
        get + "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + get,
        get + "GET / HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHo\rst: a\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\r\nX",
    };
    // The proxy seeds include headers cut short, a text header one byte longer than the one before
    // it, a binary header with extensions, and blank lines or a bare PROXY that look like the
    // start of a header without being one.
    const std::string proxySeeds[] = {
        "PROXY TCP4 203.0.113.7 10.0.0.1 50000 8080\r\n" + get + get,
        "PROXY TCP6 2001:db8::5 2001:db8::1 4660 8080\r\n" + get,
        "PROXY UNKNOWN " + std::string(92, 'x') + "\r\n" + get,  // 107 bytes, the longest
        "PROXY UNKNOWN " + std::string(93, 'x') + "\r\n" + get,
        "PROXY TCP4 203.0.113.7 10.0.0.1 50000",
        proxyV2(0x21, 0x11, v4Addresses) + get + get,
        proxyV2(0x21, 0x21, v6Addresses, bytes({0x04, 0, 2, 0, 0})) + get,
        proxyV2(0x20, 0x00, "") + get,
        proxyV2(0x21, 0x11, v4Addresses, std::string(40, '\0')) + get,  // over the small limit
        proxyV2(0x21, 0x11, v4Addresses).substr(0, 15),
        std::string("\r\n\r\n\0\r\nQUI", 10) + get,  // the signature, cut short
        "\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n",   // blank lines that begin like the signature
        "PROXYGET / HTTP/1.1\r\nHost: h\r\n\r\n",
    };
    for (const auto proxy : {fuzz::Proxy::NotExpected, fuzz::Proxy::Trusted, fuzz::Proxy::Untrusted}) {
        for (const auto& seeds : {std::span<const std::string>(seeds), std::span<const std::string>(proxySeeds)}) {
            for (const auto& seed : seeds) {
                for (const auto limits : {fuzz::smallLimits, RequestLimits{}}) {
                    const auto d = fuzz::deliveries(seed, limits, proxy);
                    EXPECT_EQ(d.byteByByte, d.whole) << seed;
                    EXPECT_EQ(d.sevens, d.whole) << seed;
                    EXPECT_EQ(d.chosen, d.whole) << seed;
                }
            }
        }
    }
}

}  // namespace
}  // namespace molvanta::web

#pragma once

// What a request reader makes of a connection's bytes, written out so that
// two ways of delivering the same bytes can be compared. The listener only
// sees the bytes in the pieces the network hands it; the requests it reads
// and the refusals it answers must not depend on where those pieces break.
// Shared by the fuzz target and the unit tests.

#include "web/http/http_request_reader.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace molvanta::web::fuzz {

// Small limits, so that short inputs reach every refusal.
inline constexpr RequestLimits smallLimits{
    .requestLine = 64, .headerSection = 128, .headerCount = 4, .body = 100, .proxyHeader = 64};

// Whether the connection may begin with a PROXY header, and from whom.
enum class Proxy { NotExpected, Trusted, Untrusted };

// Reads `bytes` as the listener does: request after request, stopping at a
// refusal (the connection closes), feeding them in pieces of
// `pieceSize(offset)` bytes. A reader that takes no byte while it still
// reads a request is written as "stuck", since the listener would wait on
// it forever.
template <typename PieceSize>
std::string transcript(std::string_view bytes, RequestLimits limits, PieceSize pieceSize,
                       Proxy proxy = Proxy::NotExpected) {
    using State = RequestReader::State;
    RequestReader reader(limits);
    if (proxy != Proxy::NotExpected) reader.expectProxyHeader(proxy == Proxy::Trusted);
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto piece = bytes.substr(at, std::max<std::size_t>(1, pieceSize(at)));
        at += piece.size();
        for (std::size_t used = 0; used < piece.size();) {
            const auto n = reader.feed(piece.substr(used));
            used += n;
            if (const auto address = reader.takeProxiedAddress()) out += "from " + *address + "\n";
            if (reader.state() == State::Refused) {
                return out + "refused " + std::to_string(reader.refusalStatus()) + " " + reader.refusalReason() + "\n";
            }
            if (reader.state() == State::Complete) {
                const auto& head = reader.head();
                out += head.method + " " + head.target + " " + head.version;
                for (const auto& [name, value] : head.headers) out += " [" + name + ": " + value + "]";
                out += head.keepAlive ? " keep-alive" : " close";
                out += head.expectsContinue ? " 100-continue\n" : "\n";
                reader.reset();
            } else if (n == 0) {
                return out + "stuck\n";
            }
        }
    }
    if (reader.started()) {
        out += reader.state() == State::Proxy ? "proxy header unfinished\n"
               : reader.state() == State::Head ? "head unfinished\n"
                                               : "body unfinished\n";
    }
    return out;
}

// The transcripts of the ways the property compares: whole, byte by byte,
// in 7-byte pieces and in pieces of a length the input chooses.
struct Deliveries {
    std::string whole, byteByByte, sevens, chosen;
};

inline Deliveries deliveries(std::string_view bytes, RequestLimits limits = smallLimits,
                             Proxy proxy = Proxy::NotExpected) {
    const std::size_t chosen = bytes.empty() ? 1 : static_cast<unsigned char>(bytes.back()) % 31 + 1;
    return {transcript(bytes, limits, [&](std::size_t) { return bytes.size(); }, proxy),
            transcript(bytes, limits, [](std::size_t) { return std::size_t{1}; }, proxy),
            transcript(bytes, limits, [](std::size_t) { return std::size_t{7}; }, proxy),
            transcript(bytes, limits, [&](std::size_t) { return chosen; }, proxy)};
}

}  // namespace molvanta::web::fuzz

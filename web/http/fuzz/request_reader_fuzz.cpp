// The request reader is the first code that touches outside bytes. Its
// property: the same bytes give the same requests and refusals whether fed
// whole, byte by byte, in 7-byte pieces or in pieces the input chooses, with
// small limits and with the listener's own, on connections that may begin
// with a PROXY header (from a trusted balancer or not) and on those that
// may not. Run:
//   build/bin/request_reader_fuzz -max_total_time=60
#include "web/http/fuzz/request_reader_transcript.h"

#include <cstdint>
#include <cstdio>

namespace {

void compare(std::string_view bytes, molvanta::web::RequestLimits limits, molvanta::web::fuzz::Proxy proxy) {
    const auto d = molvanta::web::fuzz::deliveries(bytes, limits, proxy);
    for (const auto* other : {&d.byteByByte, &d.sevens, &d.chosen}) {
        if (*other == d.whole) continue;
        std::fprintf(stderr, "whole:\n%s\nsplit:\n%s\n", d.whole.c_str(), other->c_str());
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using molvanta::web::fuzz::Proxy;
    for (const auto proxy : {Proxy::NotExpected, Proxy::Trusted, Proxy::Untrusted}) {
        compare(bytes, molvanta::web::fuzz::smallLimits, proxy);
        compare(bytes, molvanta::web::RequestLimits{}, proxy);
    }
    return 0;
}

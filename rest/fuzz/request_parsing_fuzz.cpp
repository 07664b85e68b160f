// Feeds arbitrary bytes to every parser of outside request text. Run:
//   build/bin/rest_request_fuzz -max_total_time=60
#include "rest/request_parsing.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace molvanta::rest;
    const auto credentials = parseBasicCredentials(text);
    if (!credentials.user.empty() && credentials.user.find(':') != std::string::npos) __builtin_trap();
    (void)headerEntry(text, "dssession");
    (void)parseNumber(text);
    try {
        const auto segments = splitSegments(text);
        if (segments.empty()) __builtin_trap();
    } catch (const std::invalid_argument&) {
        // malformed percent escapes are reported, not crashed on
    }
    return 0;
}

#pragma once

#include <stdexcept>
#include <string>

namespace molvanta {

// A call the server will not run now: it ends with 429, a Retry-After of
// `seconds` and {"error": message}.
class RetryLater : public std::runtime_error {
public:
    RetryLater(const std::string& message, long seconds) : std::runtime_error(message), seconds_(seconds) {}
    long retryAfterSeconds() const { return seconds_; }

private:
    long seconds_;
};

}  // namespace molvanta

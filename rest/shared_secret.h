#pragma once

#include <memory>
#include <string>

namespace molvanta::rest {

// A secret (a login's password) held once, however many sessions carry it,
// and wiped from memory when the last of them lets it go.
class SharedSecret {
public:
    // The copy already held for this value, or a new one.
    static std::shared_ptr<const SharedSecret> of(const std::string& value);

    explicit SharedSecret(std::string value) : value_(std::move(value)) {}
    ~SharedSecret();
    SharedSecret(const SharedSecret&) = delete;
    SharedSecret& operator=(const SharedSecret&) = delete;

    const std::string& value() const { return value_; }

private:
    std::string value_;
};

}  // namespace molvanta::rest

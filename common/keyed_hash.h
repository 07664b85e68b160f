#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace molvanta {

// A SHA-256 of the parts under a random key of this object's own, so that a
// password can be recognised without being kept, and its hash is worth
// nothing outside the process.
class KeyedHash {
public:
    KeyedHash();
    std::string operator()(std::initializer_list<std::string_view> parts) const;

private:
    std::string key_;
};

}  // namespace molvanta

/*
 * Hashes parts with SHA-256 after a 32-byte key drawn from random_device for each object, so two
 * KeyedHash objects give different results for the same parts. The result is the 32 raw digest
 * bytes, not hex.
 */
#include "common/keyed_hash.h"

#include <Poco/SHA2Engine.h>

#include <random>

namespace molvanta {

KeyedHash::KeyedHash() : key_(32, '\0') {
    std::random_device random;
    // Each random() value is cut down to its low byte.
    for (auto& c : key_) c = static_cast<char>(random());
}

std::string KeyedHash::operator()(std::initializer_list<std::string_view> parts) const {
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(key_);
    // Each part with its length: ("ab", "c") and ("a", "bc") differ.
    for (const auto part : parts) {
        // ("ab", "c") feeds "2:ab1:c" after the key, and ("a", "bc") feeds "1:a2:bc".
        const auto length = std::to_string(part.size()) + ":";
        sha.update(length);
        sha.update(part.data(), static_cast<unsigned>(part.size()));
    }
    const auto& digest = sha.digest();
    return std::string(digest.begin(), digest.end());
}

}  // namespace molvanta

#include "rest/shared_secret.h"

#include "common/keyed_hash.h"

#include <cstring>
#include <map>
#include <mutex>

namespace molvanta::rest {

namespace {

// The secrets held, by a keyed hash of their value: the map keeps no copy.
struct Held {
    std::mutex mutex;
    KeyedHash hash;
    std::map<std::string, std::weak_ptr<const SharedSecret>> byHash;
};

Held& held() {
    static Held instance;
    return instance;
}

}  // namespace

SharedSecret::~SharedSecret() { explicit_bzero(value_.data(), value_.size()); }

std::shared_ptr<const SharedSecret> SharedSecret::of(const std::string& value) {
    auto& h = held();
    const auto key = h.hash({value});
    std::lock_guard lock(h.mutex);
    auto& slot = h.byHash[key];
    if (auto secret = slot.lock()) return secret;
    // The entry goes with the secret's last holder.
    std::shared_ptr<const SharedSecret> secret(new SharedSecret(value), [key](const SharedSecret* gone) {
        delete gone;
        auto& h = held();
        std::lock_guard lock(h.mutex);
        if (const auto it = h.byHash.find(key); it != h.byHash.end() && it->second.expired()) h.byHash.erase(it);
    });
    slot = secret;
    return secret;
}

}  // namespace molvanta::rest

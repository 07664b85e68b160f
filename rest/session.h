#pragma once

#include "common/call_context.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace molvanta::rest {

// A REST session: an opaque identifier and a text data store filled by
// authentication ("database", "username", "password").
class Session {
public:
    explicit Session(std::string id);

    const std::string& id() const { return id_; }
    std::string get(const std::string& key) const;
    void put(const std::string& key, const std::string& value);

private:
    const std::string id_;
    mutable std::mutex mutex_;
    // A few keys per session and up to a ceiling of sessions: a flat list
    // keeps each one small.
    std::vector<std::pair<std::string, std::string>> data_;
};

// Makes the session's login the context of the call on this thread for the
// lifetime of the scope; the caller's address stays. Set it once the
// session is authenticated: database and user are read when it starts.
class CurrentSessionScope {
public:
    explicit CurrentSessionScope(const std::shared_ptr<Session>& session);

private:
    CallContextScope scope_;
};

}  // namespace molvanta::rest

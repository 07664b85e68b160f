/*
 * Keeps a session's login data as a mutex-guarded list of key/value texts and turns that login
 * into the calling thread's context, which CurrentSessionScope installs for as long as it lives.
 */
#include "rest/session.h"

namespace molvanta::rest {

namespace {

CallContext loginOf(const std::shared_ptr<Session>& session) {
    auto context = callContext();
    context.database = session->get("database");
    context.user = session->get("username");
    // The lambda holds its own copy of the shared_ptr, so the session outlives any context that
    // may still ask for the password, and a later put of "password" is seen.
    context.password = [session] { return session->get("password"); };
    return context;
}

}  // namespace

Session::Session(std::string id) : id_(std::move(id)) {}

std::string Session::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    for (const auto& [name, value] : data_)
        if (name == key) return value;
    return {};
}

void Session::put(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    // Overwriting in place keeps each key at most once in the list.
    for (auto& [name, stored] : data_)
        if (name == key) {
            stored = value;
            return;
        }
    data_.emplace_back(key, value);
}

CurrentSessionScope::CurrentSessionScope(const std::shared_ptr<Session>& session) : scope_(loginOf(session)) {}

}  // namespace molvanta::rest

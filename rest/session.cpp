#include "rest/session.h"

namespace molvanta::rest {

namespace {
thread_local std::shared_ptr<Session> current;
}

Session::Session(std::string id) : id_(std::move(id)) {}

std::string Session::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = data_.find(key);
    return it == data_.end() ? std::string{} : it->second;
}

void Session::put(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    data_[key] = value;
}

std::shared_ptr<Session> currentSession() { return current; }

CurrentSessionScope::CurrentSessionScope(std::shared_ptr<Session> session) : previous_(std::move(current)) {
    current = std::move(session);
}

CurrentSessionScope::~CurrentSessionScope() { current = std::move(previous_); }

}  // namespace molvanta::rest

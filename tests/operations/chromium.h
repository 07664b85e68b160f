#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace molvanta::web::test {

using Json = nlohmann::json;

// Debian's headless Chromium, driven through the DevTools protocol on a
// pipe (no port, no download). A fresh profile folder for every browser.
class Chromium {
public:
    // The browser's path, when it is installed.
    static std::optional<std::filesystem::path> installed();

    explicit Chromium(const std::filesystem::path& executable);
    ~Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // A new tab showing `url`; its session for the calls below. With
    // `acceptLanguage` the tab asks for those languages (header and
    // navigator.languages) instead of the browser's own.
    std::string openTab(const std::string& url, const std::string& acceptLanguage = {});

    // The result of a protocol command; throws with the browser's message.
    Json command(const std::string& method, const Json& params = Json::object(), const std::string& session = {});

    // Evaluates an expression in the tab (promises awaited), its value as JSON.
    Json evaluate(const std::string& session, const std::string& expression);

    // Waits until the expression is true in the tab, polling inside the page;
    // throws naming the expression when it is not true in time.
    void waitFor(const std::string& session, const std::string& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(15));

    // What the browser wrote on its output (for failure messages).
    std::string output() const;

private:
    void send(const Json& message);
    Json receive(std::chrono::steady_clock::time_point deadline);

    std::filesystem::path profile_;
    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::string buffer_;
    int nextId_ = 1;
};

}  // namespace molvanta::web::test

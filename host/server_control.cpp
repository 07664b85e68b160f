/*
 * Starts, stops and reloads the listener the same way for the window and the headless service, and
 * turns the port text into a checked TCP port. Start-only settings are read once at start;
 * reloadSettings() compares them with config.ini afterwards to report what waits for a restart.
 */
#include "host/server_control.h"

#include "common/settings.h"
#include "rest/session_manager.h"
#include "web/server_container.h"

#include <charconv>
#include <stdexcept>

namespace molvanta::host {

int portFromText(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars rejects a leading '+', so it is skipped here: "+8080" gives 8080, while "+"
    // alone leaves nothing and fails below.
    if (first != last && *first == '+') ++first;
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Empty text, trailing characters ("80x") or a value too large for int all fail here with the
    // integer message; "70000" passes here and fails the range check.
    if (first == last || ec != std::errc{} || end != last)
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    if (value < 1 || value > 65535)
        throw std::out_of_range("Port " + text + " is out of range: use a port from 1 to 65535.");
    return value;
}

void startListener(web::HttpListener& listener, const std::string& portText) {
    if (listener.active()) return;
    listener.setDefaultPort(portFromText(portText));
    listener.start();
}

void terminateSessions() {
    if (auto* server = web::DSServer()) server->sessions().terminateAll();
}

void stopListener(web::HttpListener& listener) {
    // Sessions end while the listener is still up, before it is stopped.
    terminateSessions();
    listener.stop();
}

StartOnlySettings StartOnlySettings::read() {
    return {readSetting("Server", "Listen"), readSetting("Server", "MaxSessions")};
}

std::string reloadSettings(web::HttpListener& listener, const StartOnlySettings& atStart) {
    listener.reload();
    const auto now = StartOnlySettings::read();
    std::string waiting;
    for (const auto& [name, before, after] : {std::tuple{"[Server] Listen", &atStart.listen, &now.listen},
                                              std::tuple{"[Server] MaxSessions", &atStart.maxSessions, &now.maxSessions}}) {
        if (*before != *after) waiting += (waiting.empty() ? "" : ", ") + std::string(name);
    }
    const std::string line = "Reloaded " + configFile().string();
    if (waiting.empty()) return line;
    return line + "; changed, but kept until the next restart: " + waiting;
}

}  // namespace molvanta::host

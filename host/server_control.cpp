#include "host/server_control.h"

#include "rest/session_manager.h"
#include "web/server_container.h"

#include <charconv>
#include <stdexcept>

namespace molvanta::host {

int portFromText(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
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
    terminateSessions();
    listener.stop();
}

}  // namespace molvanta::host

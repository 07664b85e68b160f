#pragma once

#include "web/http/http_listener.h"

#include <string>

namespace molvanta::host {

// The listener actions shared by the window and the headless service, so
// both start and stop it the same way.

// The port text as a TCP port. Fails with "'<text>' is not a valid integer
// value" for text that is not an integer, and with a range message outside
// 1..65535 (the listener takes a 16-bit port).
int portFromText(const std::string& text);

// Does nothing when the listener is active; otherwise rebuilds the bindings
// on the given port and activates it.
void startListener(web::HttpListener& listener, const std::string& portText);

// Ends every REST session, if the REST server exists.
void terminateSessions();

// Ends every session, stops the listener (closing its connections and
// waiting for their threads) and clears its bindings.
void stopListener(web::HttpListener& listener);

// The settings that only a restart changes, as config.ini holds them now.
struct StartOnlySettings {
    std::string listen;
    std::string maxSessions;

    static StartOnlySettings read();
};

// Reads config.ini again for the listener's settings (the others are read
// at every request anyway). Returns the line to log: the file, and the
// settings that changed since `atStart` but wait for a restart.
std::string reloadSettings(web::HttpListener& listener, const StartOnlySettings& atStart);

}  // namespace molvanta::host

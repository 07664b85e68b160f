#pragma once

#include "web/http/request_handler.h"

#include <functional>
#include <memory>
#include <vector>

namespace molvanta::web {

// The HTTP listener: the addresses of [Server] Listen (read at start), by
// default any IPv4 and, where offered, any IPv6 address, on one port; or the
// listening sockets the service manager handed over. Every request goes to
// the request handler on a thread of its own; made without one, the
// listener serves the web module (web/web_module_handler.h).
//
// One thread waits for the requests of every open connection, so slow or
// idle callers hold no request thread: a connection that has not sent a
// whole request within [Server] HeaderTimeout seconds (config.ini, read at
// start) is closed. Requests are read by RequestReader (limits and framing
// rules there). A connection from an address of [Server] TrustedProxies
// (read at start) may begin with a PROXY header; the caller it names is then
// the request's remote address for everything that looks at it.
class HttpListener {
public:
    HttpListener();
    explicit HttpListener(std::shared_ptr<RequestHandler> handler);
    ~HttpListener();

    bool active() const;
    void setDefaultPort(int port);
    int defaultPort() const;
    // Does nothing when active. Fails with "Could not bind socket. Address
    // and port are already in use." when the port is taken.
    void start();
    // Stops accepting, lets the requests in progress and those already on
    // their way finish and deliver their answers (for up to [Server]
    // StopGracePeriod seconds; then their connections are cut and their
    // outside exchanges called off), closes idle connections and waits for
    // the request threads.
    void stop();
    // The port listened on while active (the one the system chose when the
    // default port is 0); 0 when stopped.
    int boundPort() const;

    // Serves these listening sockets, handed over by the service manager,
    // instead of binding any; they stay open when the listener stops, so
    // callers that come meanwhile wait in their backlog.
    void useSockets(std::vector<int> listening);
    // Called by the thread that accepts, at least every 100 ms while it
    // runs: the proof of life a watchdog waits for.
    void setAliveSignal(std::function<void()> signal);
    // Reads HeaderTimeout, StopGracePeriod and TrustedProxies again.
    void reload();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace molvanta::web

#pragma once

#include <memory>

namespace molvanta::web {

// The HTTP listener: any IPv4 and, where offered, any IPv6 address on one
// port; a thread per connection; every request goes to a pooled TWebModule1.
class HttpListener {
public:
    HttpListener();
    ~HttpListener();

    bool active() const;
    void setDefaultPort(int port);
    int defaultPort() const;
    void clearBindings();
    // Does nothing when active. Fails with "Could not bind socket. Address
    // and port are already in use." when the port is taken.
    void start();
    // Closes the listening sockets and open connections and waits for their threads.
    void stop();
    // The port listened on while active (the one the system chose when the
    // default port is 0); 0 when stopped.
    int boundPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace molvanta::web

/*
 * Owns the listening sockets and the HttpTransport serving them, behind a mutex that serialises
 * start, stop, reload and the setters. start binds first, using the handed-over sockets, else the
 * configured addresses, else any IPv4 plus IPv6 on one port. It then builds the transport over
 * every listening descriptor, and if that fails it unbinds before rethrowing. stop makes the
 * transport stop accepting, closes the sockets bound here and destroys the transport, leaving
 * inherited descriptors open. active and boundPort are atomics, so they are read without the lock.
 */
#include "web/http/http_listener.h"

#include "web/http/http_transport.h"
#include "web/http/listen_sockets.h"

#include <Poco/Net/ServerSocket.h>

#include <fcntl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace molvanta::web {

struct HttpListener::Impl {
    std::mutex mutex;  // start and stop
    int defaultPort = 8080;
    std::atomic<bool> active{false};
    std::atomic<int> boundPort{0};
    std::shared_ptr<RequestHandler> handler;
    std::vector<Poco::Net::ServerSocket> sockets;
    std::vector<int> inherited;  // the service manager's; never closed here
    std::function<void()> alive;
    std::unique_ptr<HttpTransport> server;

    void bindSockets() {
        if (!inherited.empty()) {
            // With inherited sockets, only the first one's port is reported; localPortOf gives 0
            // if it cannot be read.
            boundPort = localPortOf(inherited.front());
            return;
        }
        const auto addresses = configuredListenAddresses();
        if (addresses.empty()) return bindEveryAddress();
        for (const auto& address : addresses) sockets.push_back(listenAt(address, defaultPort));
        // Only the first configured socket's port is reported.
        boundPort = sockets.front().address().port();
    }

    void bindEveryAddress() {
        auto v4 = listenIPv4(defaultPort);
        // IPv6 takes the port IPv4 actually got, so with a default port of 0 both share the port
        // the system chose.
        const int port = v4.address().port();
        auto v6 = listenIPv6(port);  // throws before anything is kept: v4 closes with it
        sockets.push_back(std::move(v4));
        if (v6) sockets.push_back(std::move(*v6));
        boundPort = port;
    }

    void startServer() {
        // Inherited descriptors come first, followed by the ones bound here, which are switched to
        // non-blocking.
        std::vector<int> listening = inherited;
        for (auto& socket : sockets) {
            socket.setBlocking(false);
            listening.push_back(socket.impl()->sockfd());
        }
        server = std::make_unique<HttpTransport>(listening, *handler, ListenerSettings::read(), alive);
    }

    void stopServer() {
        if (server) server->stopAccepting();
        // New callers are refused while the calls in progress finish; on the
        // service manager's sockets they wait for the next process instead.
        sockets.clear();
        server.reset();
        boundPort = 0;
    }
};

HttpListener::HttpListener(std::shared_ptr<RequestHandler> handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
}

HttpListener::~HttpListener() { stop(); }

bool HttpListener::active() const { return impl_->active; }

void HttpListener::setDefaultPort(int port) {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultPort = port;
}

int HttpListener::defaultPort() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->defaultPort;
}

void HttpListener::start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->active) return;
    impl_->bindSockets();
    try {
        impl_->startServer();
    } catch (...) {
        impl_->stopServer();
        throw;
    }
    impl_->active = true;
}

void HttpListener::stop() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->active) return;
    impl_->stopServer();
    impl_->active = false;
}

int HttpListener::boundPort() const { return impl_->boundPort; }

void HttpListener::useSockets(std::vector<int> listening) {
    std::lock_guard lock(impl_->mutex);
    // Handed-over descriptors are made non-blocking here, since startServer only does that for the
    // sockets it binds.
    for (const int fd : listening) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    impl_->inherited = std::move(listening);
}

void HttpListener::setAliveSignal(std::function<void()> signal) {
    std::lock_guard lock(impl_->mutex);
    impl_->alive = std::move(signal);
}

void HttpListener::reload() {
    std::lock_guard lock(impl_->mutex);
    // With no running transport there is nothing to reload.
    if (impl_->server) impl_->server->reload(ListenerSettings::read());
}

}  // namespace molvanta::web

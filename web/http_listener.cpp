/*
 * Serves HTTP on one port through Poco. Start binds an IPv4 socket and, where the host offers it,
 * an IPv6 one, then runs one TCPServer per socket on a single shared thread pool. Each connection
 * is a TrackedConnection that sits in a shared ConnectionRegistry for its lifetime, so stop can
 * shut down keep-alive connections that are idle between requests. Each request gets a new
 * WebBridge, which drains the body, turns the Poco request into a WebRequest, has a pooled web
 * module answer it and writes the WebResponse back. Start and stop take the Impl mutex.
 */
#include "web/http_listener.h"

#include "web/operations.h"
#include "web/web_module_pool.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace molvanta::web {

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

constexpr const char* defaultContentType = "text/html; charset=UTF-8";
constexpr const char* portInUseMessage = "Could not bind socket. Address and port are already in use.";
// Connection threads: far above the 32 web modules, so the 33rd concurrent
// request meets the pool's refusal instead of waiting in the accept queue.
constexpr int maxConnectionThreads = 256;
constexpr int listenBacklog = 128;

// The open connections, so that stop can close keep-alive ones that are
// waiting for their next request.
class ConnectionRegistry {
public:
    // Once closeAll has run, a connection created late, with its thread racing stop, is shut down
    // at once instead of being kept, so it ends rather than waiting for a request.
    void add(const void* key, const Poco::Net::StreamSocket& socket) {
        std::lock_guard lock(mutex_);
        if (closed_) {
            shutdown(socket);
            return;
        }
        // Keyed by the connection object's address; remove must be called with that same key.
        sockets_.emplace(key, socket);
    }
    void remove(const void* key) {
        std::lock_guard lock(mutex_);
        sockets_.erase(key);
    }
    // Setting closed_ and shutting every socket down under one lock leaves no gap in which an add
    // could slip through unseen; entries stay until each connection's destructor removes them.
    void closeAll() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& [key, socket] : sockets_) shutdown(socket);
    }

private:
    // Errors are swallowed so that one socket the peer already closed does not stop closeAll from
    // reaching the rest.
    static void shutdown(Poco::Net::StreamSocket socket) {
        try {
            socket.shutdown();
        } catch (const Poco::Exception&) {
            // Already closed by the peer.
        }
    }

    std::mutex mutex_;
    bool closed_ = false;
    std::map<const void*, Poco::Net::StreamSocket> sockets_;
};

class TrackedConnection : public Poco::Net::HTTPServerConnection {
public:
    TrackedConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                      Poco::Net::HTTPRequestHandlerFactory::Ptr factory, std::shared_ptr<ConnectionRegistry> registry)
        : HTTPServerConnection(socket, params, factory), registry_(std::move(registry)) {
        // Registered from construction to destruction, so the registry holds every connection Poco
        // has created and not yet deleted, except those refused after closeAll.
        registry_->add(this, socket);
    }
    ~TrackedConnection() override { registry_->remove(this); }

private:
    std::shared_ptr<ConnectionRegistry> registry_;
};

class ConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
public:
    ConnectionFactory(Poco::Net::HTTPServerParams::Ptr params, Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                      std::shared_ptr<ConnectionRegistry> registry)
        : params_(std::move(params)), handlers_(std::move(handlers)), registry_(std::move(registry)) {}

    // TCPServer owns the returned connection and deletes it once it has run, and that deletion is
    // what removes it from the registry.
    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override {
        return new TrackedConnection(socket, params_, handlers_, registry_);
    }

private:
    Poco::Net::HTTPServerParams::Ptr params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
    std::shared_ptr<ConnectionRegistry> registry_;
};

// Reads and drops a request body so the connection can carry the next
// request; false when the body has no length and runs to the end of the
// connection.
bool discardBody(HTTPServerRequest& request) {
    // GET, HEAD and DELETE without a length are taken as bodyless and stay reusable; any other
    // method needs chunked encoding or a Content-Length for the connection to be kept.
    const auto& method = request.getMethod();
    const bool bodyless = method == "GET" || method == "HEAD" || method == "DELETE";
    if (!request.getChunkedTransferEncoding() && !request.hasContentLength() && !bodyless) return false;
    Poco::NullOutputStream sink;
    // Read to its end so the next request on the connection starts at its first byte.
    Poco::StreamCopier::copyStream(request.stream(), sink);
    return true;
}

WebRequest toWebRequest(const HTTPServerRequest& request) {
    WebRequest result;
    result.method = request.getMethod();
    std::string target = request.getURI();
    // Absolute form ("http://host/path"): keep the path and what follows.
    if (const auto scheme = target.find("://"); scheme != std::string::npos && target.find('/') > scheme) {
        const auto pathStart = target.find('/', scheme + 3);
        target = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    }
    const auto question = target.find('?');
    // The path is everything before the first '?', and the query is everything after it, without
    // the '?'.
    result.path = target.substr(0, question);
    if (question != std::string::npos) result.query = target.substr(question + 1);
    for (const auto& [name, value] : request) result.headers.emplace_back(name, value);
    // Host part only, without the port; the web module compares this text with loopback spellings.
    result.remoteAddress = request.clientAddress().host().toString();
    result.serverPort = request.serverAddress().port();
    return result;
}

void writeResponse(const WebResponse& answer, HTTPServerResponse& response) {
    const auto status = static_cast<HTTPResponse::HTTPStatus>(answer.status);
    // An empty reason falls back to the standard phrase for the status.
    response.setStatusAndReason(status, answer.reason.empty() ? HTTPResponse::getReasonForStatus(status) : answer.reason);
    response.setContentType(answer.contentType.empty() ? defaultContentType : answer.contentType);
    for (const auto& [name, value] : answer.headers) response.add(name, value);
    if (answer.status == HTTPResponse::HTTP_NOT_MODIFIED) {
        response.send();  // headers only, without a Content-Length
    } else {
        response.sendBuffer(answer.body.data(), answer.body.size());
    }
}

class WebBridge : public Poco::Net::HTTPRequestHandler {
public:
    explicit WebBridge(WebModulePool& pool) : pool_(pool) {}

    void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
        // Drained before anything else, so the body is consumed even when the answer is a refusal.
        const bool reusable = discardBody(request);
        const auto webRequest = toWebRequest(request);
        const auto answer = serveObserved(webRequest, pool_, [&] { return serve(webRequest); });
        // A body that cannot be drained leaves the stream position unknown, so the connection is
        // closed after this answer.
        if (!reusable) response.setKeepAlive(false);
        writeResponse(answer, response);
    }

private:
    WebResponse serve(const WebRequest& request) {
        try {
            const auto module = pool_.acquire();
            // When acquire yields no module, the request is answered at once with 503 and the
            // pool's busy message.
            if (!module) return busyAnswer();
            return (*module)->dispatch(request);
        } catch (const std::exception& error) {
            return internalErrorPage(error.what(), request.path);
        }
    }

    static WebResponse busyAnswer() {
        WebResponse answer;
        answer.status = HTTPResponse::HTTP_SERVICE_UNAVAILABLE;
        answer.body = WebModulePool::busyMessage;
        return answer;
    }

    WebModulePool& pool_;
};

class WebBridgeFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit WebBridgeFactory(WebModulePool& pool) : pool_(pool) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
        return new WebBridge(pool_);
    }

private:
    WebModulePool& pool_;
};

bool addressInUse(const Poco::Exception& error) {
    // True for an EADDRINUSE code or for a message containing "already in use"; either one
    // suffices.
    return error.code() == EADDRINUSE || error.message().find("already in use") != std::string::npos;
}

[[noreturn]] void throwBindError(const Poco::Exception& error) {
    if (addressInUse(error)) throw std::runtime_error(portInUseMessage);
    throw std::runtime_error("Could not bind socket: " + error.displayText());
}

Poco::Net::ServerSocket listenIPv4(int port) {
    Poco::Net::ServerSocket socket;
    try {
        // Address reuse is on and port reuse is off; port 0 lets the system choose, and
        // bindSockets reads the choice back.
        socket.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(Poco::Net::IPAddress::IPv4),
                                             static_cast<Poco::UInt16>(port)),
                    true, false);
        socket.listen(listenBacklog);
    } catch (const Poco::Exception& error) {
        throwBindError(error);
    }
    return socket;
}

// The IPv6 socket takes only IPv6 traffic, so it never clashes with the IPv4
// one; nothing when the host offers no IPv6.
std::optional<Poco::Net::ServerSocket> listenIPv6(int port) {
    if (!Poco::Net::Socket::supportsIPv6()) return std::nullopt;
    Poco::Net::ServerSocket socket;
    try {
        // The last argument makes the socket IPv6-only, so it can share the port number with the
        // IPv4 socket.
        socket.bind6(Poco::Net::SocketAddress(Poco::Net::IPAddress(Poco::Net::IPAddress::IPv6),
                                              static_cast<Poco::UInt16>(port)),
                     true, false, true);
        socket.listen(listenBacklog);
    } catch (const Poco::Exception& error) {
        // A taken port is an error, as it is for IPv4; any other failure just means serving
        // without IPv6.
        if (addressInUse(error)) throwBindError(error);
        return std::nullopt;
    }
    return socket;
}

}  // namespace

struct HttpListener::Impl {
    std::mutex mutex;  // start and stop
    int defaultPort = 8080;
    // Atomics, so active() and boundPort() can read them without the mutex.
    std::atomic<bool> active{false};
    std::atomic<int> boundPort{0};
    WebModulePool pool;
    std::unique_ptr<Poco::ThreadPool> threads;
    std::shared_ptr<ConnectionRegistry> connections;
    std::vector<Poco::Net::ServerSocket> sockets;
    std::vector<std::unique_ptr<Poco::Net::TCPServer>> servers;

    void bindSockets() {
        auto v4 = listenIPv4(defaultPort);
        // Read back from the bound socket, so with default port 0 the IPv6 socket gets the same
        // system-chosen port, for example 41234 for both.
        const int port = v4.address().port();
        auto v6 = listenIPv6(port);  // throws before anything is kept: v4 closes with it
        sockets.push_back(std::move(v4));
        if (v6) sockets.push_back(std::move(*v6));
        boundPort = port;
    }

    void startServers() {
        // One pool for both servers, holding at least 2 threads and at most 512, which leaves room
        // for 256 connection threads per socket.
        threads = std::make_unique<Poco::ThreadPool>(2, 2 * maxConnectionThreads);
        connections = std::make_shared<ConnectionRegistry>();
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(maxConnectionThreads);
        params->setMaxQueued(maxConnectionThreads);
        // The handler factory and the params are shared by every server.
        Poco::Net::HTTPRequestHandlerFactory::Ptr handlers = new WebBridgeFactory(pool);
        for (const auto& socket : sockets) {
            servers.push_back(std::make_unique<Poco::Net::TCPServer>(
                new ConnectionFactory(params, handlers, connections), *threads, socket, params));
            servers.back()->start();
        }
    }

    // Order matters: stop accepting, close the listening sockets, shut down open connections so
    // their threads wake from waiting reads, and only then join. Every step tolerates state that
    // was never set up, so start can call this after a partial start.
    void stopServers() {
        for (auto& server : servers) server->stop();
        for (auto& socket : sockets) socket.close();
        if (connections) connections->closeAll();
        if (threads) threads->joinAll();
        servers.clear();
        sockets.clear();
        threads.reset();
        connections.reset();
        boundPort = 0;
    }
};

HttpListener::HttpListener() : impl_(std::make_unique<Impl>()) {}

// Destroying a running listener stops it and waits for its threads.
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

// Bindings are rebuilt from the default port at every start: none are kept.
void HttpListener::clearBindings() {}

void HttpListener::start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->active) return;
    // Outside the try, because a bind failure keeps no socket and leaves nothing to stop.
    impl_->bindSockets();
    try {
        impl_->startServers();
    } catch (...) {
        // Tears down whatever was started and rethrows; active stays false.
        impl_->stopServers();
        throw;
    }
    impl_->active = true;
}

void HttpListener::stop() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->active) return;
    impl_->stopServers();
    impl_->active = false;
}

int HttpListener::boundPort() const { return impl_->boundPort; }

}  // namespace molvanta::web

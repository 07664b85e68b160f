/*
 * A hand-written HTTPS server on raw sockets and OpenSSL. State loads the server certificate and
 * key, binds a loopback listener and starts an accepting thread that polls the listener and a wake
 * pipe. Each accepted socket gets its own thread. That thread does the TLS handshake, reads a
 * single request (headers up to the blank line, then a Content-Length or chunked body), gives it
 * to the handler, and writes the returned bytes as they are before closing. A mutex guards the
 * thread list and the set of open sockets. The destructor shuts those sockets down to end blocked
 * reads; finished threads are joined on the next accept or at destruction.
 */
#include "sandbox/tls_http_server.h"

#include "common/text.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace molvanta::sandbox {

namespace {

// 64 MiB (67,108,864 bytes) caps the header block, the raw chunked data and a declared
// Content-Length.
constexpr std::size_t maxRequestBytes = 64 * 1024 * 1024;

// Reads from a TLS connection; false at the end of the stream or on failure.
bool readSome(SSL* ssl, std::string& into) {
    char buffer[16384];
    // n <= 0 covers both an orderly close and an error; neither is retried.
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool writeAll(SSL* ssl, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const int n = SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent));
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Decodes a chunked body; false while it is incomplete.
bool dechunk(const std::string& raw, std::string& body) {
    body.clear();
    std::size_t at = 0;
    for (;;) {
        const auto lineEnd = raw.find("\r\n", at);
        if (lineEnd == std::string::npos) return false;
        // The size line is read as hex; std::stoul stops at a ";", so chunk extensions are
        // ignored.
        const std::size_t size = std::stoul(raw.substr(at, lineEnd - at), nullptr, 16);
        at = lineEnd + 2;
        // The zero-size chunk ends the body once a CRLF follows it, the line that closes the
        // trailers.
        if (size == 0) return raw.find("\r\n", at) != std::string::npos;
        // A chunk counts only when its data and its closing CRLF have both arrived.
        if (raw.size() < at + size + 2) return false;
        body.append(raw, at, size);
        at += size + 2;
    }
}

// Reads one request; false when the peer went away first.
bool readRequest(SSL* ssl, NicePlanetRequest& request) {
    std::string data;
    std::size_t headerEnd;
    // Bytes read past the blank line stay in data and become the start of the body.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        // The cap is checked before each read, so the buffer can exceed it by at most one 16 KiB
        // read.
        if (data.size() > maxRequestBytes || !readSome(ssl, data)) return false;
    }
    const auto firstLineEnd = data.find("\r\n");
    std::istringstream requestLine(data.substr(0, firstLineEnd));
    // The request line is split on blanks into method and path; the HTTP version is not kept.
    requestLine >> request.method >> request.path;
    request.headers = parseHeaderLines(data.substr(firstLineEnd + 2, headerEnd - firstLineEnd - 2));
    std::string rest = data.substr(headerEnd + 4);
    // A chunked body is checked first, so Content-Length is ignored when both are sent.
    if (equalsIgnoringCase(request.header("Transfer-Encoding"), "chunked")) {
        while (!dechunk(rest, request.body)) {
            if (rest.size() > maxRequestBytes || !readSome(ssl, rest)) return false;
        }
    } else {
        const std::string length = request.header("Content-Length");
        // A missing Content-Length means an empty body.
        const std::size_t size = length.empty() ? 0 : std::stoul(length);
        if (size > maxRequestBytes) return false;
        while (rest.size() < size) {
            if (!readSome(ssl, rest)) return false;
        }
        // Bytes past the declared length are dropped, since the connection carries a single
        // request.
        request.body = rest.substr(0, size);
    }
    return true;
}

}  // namespace

HeaderLines parseHeaderLines(const std::string& block) {
    HeaderLines headers;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Split at the first colon: "X-Id: a:b" gives X-Id and a:b; lines without a colon are
        // skipped.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    return headers;
}

// The listening socket, its accepting thread and one thread per connection.
struct TlsHttpServer::State {
    Handler handler;
    SSL_CTX* context = nullptr;
    int listener = -1;
    // The destructor writes a byte to wake[1]; acceptLoop polls wake[0] and returns when it sees
    // it.
    int wake[2] = {-1, -1};
    std::thread acceptor;
    std::mutex mutex;
    struct Connection {
        std::thread thread;
        // The connection thread sets this as its last step, so reapFinished joins only threads
        // that are about to exit.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Connection> connections;
    // File descriptors of the connections still open, kept under mutex so the destructor can shut
    // them down.
    std::vector<int> sockets;

    State(const TlsFiles& tls, int port, Handler h) : handler(std::move(h)) {
        // A peer that hangs up must not end the process while an answer is written.
        static std::once_flag ignorePipe;
        std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
        context = SSL_CTX_new(TLS_server_method());
        // On failure, listener and wake are still -1, so cleanup only frees the context.
        if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, tls.certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, tls.privateKey.c_str(), SSL_FILETYPE_PEM) != 1) {
            cleanup();
            throw std::runtime_error("NicePlanet simulator: cannot load " + tls.certificate.string());
        }
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        // SO_REUSEADDR lets a port held in TIME_WAIT by a recently stopped server be bound again.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 64) != 0 || pipe(wake) != 0) {
            // errno is saved before cleanup, whose close calls may change it.
            const std::string reason = std::strerror(errno);
            cleanup();
            throw std::runtime_error("NicePlanet simulator: cannot listen on port " + std::to_string(port) + ": " +
                                     reason);
        }
        // The thread starts last, so a constructor that throws leaves no thread running with this.
        acceptor = std::thread([this] { acceptLoop(); });
    }

    ~State() {
        if (write(wake[1], "x", 1) < 0) { /* the acceptor also stops on the closed socket */ }
        acceptor.join();
        {
            std::lock_guard lock(mutex);
            // Done under the mutex that serve also takes before it closes a socket, so a socket
            // already closed, or its number reused, is never shut down here.
            for (const int s : sockets) shutdown(s, SHUT_RDWR);  // ends reads of open connections
        }
        // No lock is needed: the acceptor has been joined, so nothing adds to connections any
        // more.
        for (auto& c : connections) c.thread.join();
        cleanup();
    }

    void cleanup() {
        if (listener >= 0) close(listener);
        for (const int fd : wake) {
            if (fd >= 0) close(fd);
        }
        SSL_CTX_free(context);
    }

    int port() const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        // With port 0 this gives the port the kernel chose.
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // On EINTR the revents stay 0 and the loop polls again; any other poll error ends
            // accepting.
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            // Any event on the pipe, including a hang-up, stops the loop.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept, for example a peer that reset first, is skipped and polling
            // resumes.
            if (client < 0) continue;
            std::lock_guard lock(mutex);
            // Finished threads are joined before each new one is added, so the list holds little
            // more than the live connections.
            reapFinished();
            sockets.push_back(client);
            auto done = std::make_shared<std::atomic<bool>>(false);
            // The thread and its Connection each hold the shared flag, so it stays alive for both.
            connections.push_back({std::thread([this, client, done] {
                                       serve(client);
                                       *done = true;
                                   }),
                                   done});
        }
    }

    void reapFinished() {
        std::erase_if(connections, [](Connection& c) {
            if (!*c.done) return false;
            c.thread.join();
            return true;
        });
    }

    void serve(int client) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, client);
        // A failed handshake skips the request and goes straight to freeing and closing.
        if (SSL_accept(ssl) == 1) {
            NicePlanetRequest request;
            if (readRequest(ssl, request)) answer(ssl, request);
            // Sends close_notify without waiting for the peer's.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        std::lock_guard lock(mutex);
        // SSL_set_fd does not hand the descriptor to OpenSSL, so it is closed here, under the
        // mutex, together with its removal from sockets.
        shutdown(client, SHUT_RDWR);
        std::erase(sockets, client);
        close(client);
    }

    void answer(SSL* ssl, NicePlanetRequest& request) {
        // The handler's string is written as it is, so it must be a complete HTTP response.
        // nullopt writes nothing, and the connection then closes.
        if (const auto reply = handler(request)) writeAll(ssl, *reply);
    }
};

TlsHttpServer::TlsHttpServer(const TlsFiles& tls, int port, Handler handler)
    : state_(std::make_unique<State>(tls, port, std::move(handler))) {}

TlsHttpServer::~TlsHttpServer() = default;

int TlsHttpServer::port() const { return state_->port(); }

}  // namespace molvanta::sandbox

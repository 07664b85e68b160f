/*
 * Runs the simulators' HTTP or HTTPS server on Poco. State builds a loopback listening socket, TLS
 * when certificate files are given, and passes it with a thread pool to an HTTPServer that starts
 * in State's constructor. For each request Poco asks Factory for a Handler. The Handler reads the
 * request whole, passes it to the shared handler function and writes the SimulatorReply back,
 * dropping the connection or trickling the body when the reply asks for it. Handler and Factory
 * hold references to State's handler member, so that member must outlive every request; the
 * destructor stops the server and joins the pool first.
 */
#include "sandbox/simulator_server.h"

#include "common/text.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <csignal>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace molvanta::sandbox {

namespace {

class Handler : public Poco::Net::HTTPRequestHandler {
public:
    explicit Handler(const SimulatorServer::Handler& handler) : handler_(handler) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        SimulatorRequest read;
        read.method = request.getMethod();
        read.path = request.getURI();
        for (const auto& [name, value] : request) read.headers.emplace_back(name, value);
        Poco::StreamCopier::copyToString(request.stream(), read.body);

        const SimulatorReply reply = handler_(read);
        if (reply.drop) {
            // The request is read whole, so the peer sees an orderly end, not a reset.
            response.setKeepAlive(false);
            // The downcast reaches the connection's socket, which the abstract request does not
            // expose; shutting it down ends the connection with no status line written.
            static_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket().shutdown();
            return;
        }
        // Any integer passes through the cast, so a script's 429 or 599 goes out as written.
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
        if (!reply.reason.empty()) response.setReason(reply.reason);
        response.setContentType(reply.contentType);
        for (const auto& [name, value] : reply.headers) response.add(name, value);
        response.setKeepAlive(reply.keepAlive);
        // The full length is announced even for a trickled body, so a trickle that afterEachByte
        // stops early leaves the peer with fewer bytes than Content-Length says.
        response.setContentLength(static_cast<std::streamsize>(reply.body.size()));
        auto& out = response.send();
        if (!reply.afterEachByte) {
            out << reply.body;
            return;
        }
        try {
            for (const char c : reply.body) {
                // Each byte is flushed so it leaves at once, and only then is afterEachByte
                // called, for example to sleep; a failed stream or a false return ends the answer.
                if (!(out << c << std::flush) || !reply.afterEachByte()) return;
            }
        } catch (const Poco::Exception&) {
            // the caller stopped listening
        }
    }

private:
    // This refers to State::handler, which is declared before http in State and so is destroyed
    // after the server has stopped.
    const SimulatorServer::Handler& handler_;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(const SimulatorServer::Handler& handler) : handler_(handler) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Handler(handler_);  // Poco takes ownership
    }

private:
    const SimulatorServer::Handler& handler_;
};

Poco::Net::SocketAddress loopback(int port) {
    return Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port));
}

// Port 0 binds a free port, which port() later reports.
Poco::Net::ServerSocket listeningSocket(int port, const TlsFiles* tls) {
    if (tls == nullptr) return Poco::Net::ServerSocket(loopback(port));
    // A peer that hangs up must not end the process while an answer is written.
    static std::once_flag ignorePipe;
    // call_once keeps this to a single signal() call however many servers are built.
    std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    try {
        // A caller that shows a certificate is checked against the test CA; none is asked for.
        Poco::Net::Context::Params params;
        params.privateKeyFile = tls->privateKey.string();
        params.certificateFile = tls->certificate.string();
        params.caLocation = tls->caCertificate.string();
        // Only the test CA file is used to check client certificates; the system's CA store is not
        // loaded.
        params.loadDefaultCAs = false;
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
        // Callers resume their sessions; a server that checks certificates needs a session context for that.
        context->enableSessionCache(true, "molvanta-simulator");
        // The backlog is 64. The returned ServerSocket shares the secure socket's implementation,
        // so accepted connections still speak TLS.
        return Poco::Net::SecureServerSocket(loopback(port), 64, context);
    } catch (const Poco::Exception& e) {
        // The message names the certificate file even when the key or the CA file was the one that
        // failed.
        throw std::runtime_error("NicePlanet simulator: cannot load " + tls->certificate.string() + ": " +
                                 e.displayText());
    }
}

}  // namespace

struct SimulatorServer::State {
    Handler handler;
    // At least 2 and at most 64 threads, matching setMaxThreads below, so up to 64 connections are
    // served at once.
    Poco::ThreadPool threads{2, 64};
    Poco::Net::ServerSocket socket;
    Poco::Net::HTTPServer http;

    State(int port, const TlsFiles* tls, Handler h)
        : handler(std::move(h)), socket(listeningSocket(port, tls)), http(new Factory(handler), threads, socket, params()) {
        http.start();
    }
    ~State() {
        // stopAll(true) also aborts connections in progress; joinAll then waits for the pool, so
        // no Handler is still running when handler is destroyed.
        http.stopAll(true);
        threads.joinAll();
    }

    static Poco::Net::HTTPServerParams::Ptr params() {
        Poco::Net::HTTPServerParams::Ptr p = new Poco::Net::HTTPServerParams;
        p->setMaxThreads(64);
        // With keep-alive on, one connection can carry several requests unless a reply sets
        // keepAlive to false.
        p->setKeepAlive(true);
        return p;
    }
};

SimulatorServer::SimulatorServer(int port, const TlsFiles* tls, Handler handler)
    : state_(std::make_unique<State>(port, tls, std::move(handler))) {}

SimulatorServer::~SimulatorServer() = default;

// Read back from the bound socket, so port 0 reports the port the system chose.
int SimulatorServer::port() const { return state_->socket.address().port(); }

HeaderLines parseHeaderLines(const std::string& block) {
    HeaderLines headers;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Split at the first colon, so "Host: a:8080" gives the name Host and the value a:8080;
        // lines without a colon are skipped.
        headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    return headers;
}

}  // namespace molvanta::sandbox

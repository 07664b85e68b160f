#include "sandbox/protheus_simulator.h"

#include "common/text.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace molvanta::sandbox {

namespace {

std::string defaultBody(const std::string& service, const std::string& method) {
    nlohmann::ordered_json body;
    body["status"] = "OK";
    body["service"] = service;
    body["method"] = method;
    return body.dump();
}

class Handler : public Poco::Net::HTTPRequestHandler {
public:
    explicit Handler(ProtheusSimulator& owner) : owner_(owner) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        RecordedRequest recorded;
        recorded.method = request.getMethod();
        recorded.path = request.getURI();
        for (const auto& [name, value] : request) recorded.headers.emplace_back(name, value);
        Poco::StreamCopier::copyToString(request.stream(), recorded.body);
        const auto service = recorded.service();
        const auto answer = owner_.answerFor(service, recorded.method);
        owner_.record(std::move(recorded));

        const auto body = answer.body.empty() ? defaultBody(service, request.getMethod()) : answer.body;
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(answer.status));
        if (answer.delay.count() > 0) owner_.delay(answer.delay);
        response.setContentType(answer.contentType);
        for (const auto& [name, value] : answer.headers) response.add(name, value);
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        auto& out = response.send();
        if (answer.trickle.count() <= 0) {
            out << body;
            return;
        }
        try {
            for (const char c : body) {
                if (!(out << c << std::flush) || owner_.stopping()) return;
                owner_.delay(answer.trickle);
            }
        } catch (const Poco::Exception&) {
            // the caller stopped listening
        }
    }

private:
    ProtheusSimulator& owner_;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(ProtheusSimulator& owner) : owner_(owner) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Handler(owner_);  // Poco takes ownership
    }

private:
    ProtheusSimulator& owner_;
};

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

std::string RecordedRequest::service() const {
    auto end = path.find('?');
    if (end == std::string::npos) end = path.size();
    const auto slash = path.rfind('/', end == 0 ? 0 : end - 1);
    return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

struct ProtheusSimulator::Server {
    Poco::Net::ServerSocket socket;
    Poco::Net::HTTPServer http;

    Server(ProtheusSimulator& owner, int port)
        : socket(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port))),
          http(new Factory(owner), socket, params()) {
        http.start();
    }
    ~Server() { http.stopAll(true); }

    static Poco::Net::HTTPServerParams::Ptr params() {
        Poco::Net::HTTPServerParams::Ptr p = new Poco::Net::HTTPServerParams;
        p->setMaxThreads(16);
        p->setKeepAlive(true);
        return p;
    }
};

ProtheusSimulator::ProtheusSimulator(int port) : server_(std::make_unique<Server>(*this, port)) {}

ProtheusSimulator::~ProtheusSimulator() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_.reset();
}

bool ProtheusSimulator::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ProtheusSimulator::delay(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

int ProtheusSimulator::port() const { return server_->socket.address().port(); }

std::string ProtheusSimulator::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()) + "/rest"; }

void ProtheusSimulator::setAnswer(const std::string& service, const std::string& method, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    script_[{service, method}] = std::move(answer);
}

void ProtheusSimulator::loadScript(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("Cannot read the simulator script " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    loadScriptText(text.str());
}

void ProtheusSimulator::loadScriptText(const std::string& text) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::istringstream fields(line);
        std::string service, method;
        int status = 0;
        if (!(fields >> service) || service.front() == '#') continue;
        if (!(fields >> method >> status)) {
            throw std::runtime_error("Simulator script line " + std::to_string(number) +
                                     ": expected SERVICE VERB STATUS [BODY]");
        }
        ScriptedAnswer answer;
        answer.status = status;
        std::string body;
        std::getline(fields >> std::ws, body);
        // Leading options, in any order.
        for (bool more = true; more;) {
            more = false;
            for (const auto& [option, into] : {std::pair{std::string_view("delay="), &answer.delay},
                                               std::pair{std::string_view("trickle="), &answer.trickle}}) {
                if (!body.starts_with(option)) continue;
                const auto end = std::min(body.find(' '), body.size());
                *into = std::chrono::milliseconds(std::stol(body.substr(option.size(), end - option.size())));
                const auto next = body.find_first_not_of(' ', end);
                body = next == std::string::npos ? std::string() : body.substr(next);
                more = true;
            }
        }
        while (!body.empty() && (body.back() == '\r' || body.back() == ' ')) body.pop_back();
        answer.body = body;
        setAnswer(service, method, std::move(answer));
    }
}

void ProtheusSimulator::onRequest(std::function<void(const RecordedRequest&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

std::vector<RecordedRequest> ProtheusSimulator::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ProtheusSimulator::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

ScriptedAnswer ProtheusSimulator::answerFor(const std::string& service, const std::string& method) const {
    std::lock_guard lock(mutex_);
    for (const auto& key : {std::pair{service, method}, std::pair{service, std::string("*")},
                            std::pair{std::string("*"), method}, std::pair{std::string("*"), std::string("*")}}) {
        if (const auto found = script_.find(key); found != script_.end()) return found->second;
    }
    return {};
}

void ProtheusSimulator::record(RecordedRequest request) {
    std::function<void(const RecordedRequest&)> listener;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        listener = listener_;
    }
    if (listener) listener(request);
}

}  // namespace molvanta::sandbox

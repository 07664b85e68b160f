#include "sandbox/protheus_simulator.h"

#include "common/text.h"
#include "sandbox/simulator_script.h"
#include "sandbox/simulator_server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace molvanta::sandbox {

namespace {

// Body sent when an answer has none, for example
// {"status":"OK","service":"SS_MATA010","method":"POST"}; ordered_json keeps that key order.
std::string defaultBody(const std::string& service, const std::string& method) {
    nlohmann::ordered_json body;
    body["status"] = "OK";
    body["service"] = service;
    body["method"] = method;
    return body.dump();
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

// Takes the text after the last '/' before any query. For "/rest/SS_MATA010?x=1", the '?' is at 16
// and the slash at 5, giving "SS_MATA010"; a path ending in '/' gives "".
std::string RecordedRequest::service() const {
    auto end = path.find('?');
    if (end == std::string::npos) end = path.size();
    const auto slash = path.rfind('/', end == 0 ? 0 : end - 1);
    return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

ProtheusSimulator::ProtheusSimulator(int port)
    : server_(std::make_unique<SimulatorServer>(port, nullptr, [this](SimulatorRequest& read) { return respond(read); })) {}

SimulatorReply ProtheusSimulator::respond(SimulatorRequest& read) {
    RecordedRequest recorded{std::move(read.method), std::move(read.path), std::move(read.headers), std::move(read.body)};
    const auto service = recorded.service();
    const auto method = recorded.method;
    // The answer is looked up before recording, and the listener runs before any scripted delay,
    // so a request shows up in requests() while its answer is still held back.
    const auto answer = answerFor(service, method);
    record(std::move(recorded));

    SimulatorReply reply;
    reply.status = answer.status;
    // An empty scripted body is never sent as is: it is always replaced by the default JSON.
    reply.body = answer.body.empty() ? defaultBody(service, method) : answer.body;
    if (answer.delay.count() > 0) delay(answer.delay);
    reply.contentType = answer.contentType;
    reply.headers = answer.headers;
    // With a trickle pace, this callback runs after each body byte; it sleeps for the pace and
    // returns false once the simulator is stopping.
    if (const auto pace = answer.trickle; pace.count() > 0) {
        reply.afterEachByte = [this, pace] {
            if (stopping()) return false;
            delay(pace);
            return true;
        };
    }
    return reply;
}

// Sets stopping_ and wakes every sleeping delay before the server is destroyed, so connections
// waiting in a delay or trickle wake rather than sleep out their time.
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
    // The predicate returns at once when stopping_ is already set, and it guards against spurious
    // wakeups.
    stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

int ProtheusSimulator::port() const { return server_->port(); }

std::string ProtheusSimulator::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()) + "/rest"; }

void ProtheusSimulator::setAnswer(const std::string& service, const std::string& method, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    // A second answer for the same service and verb replaces the first.
    script_[{service, method}] = std::move(answer);
}

void ProtheusSimulator::loadScript(const std::filesystem::path& file) { loadScriptText(readScriptFile(file)); }

void ProtheusSimulator::loadScriptText(const std::string& text) {
    forEachScriptLine(text, [this](const std::string& service, std::istringstream& fields, int number) {
        std::string method;
        int status = 0;
        if (!(fields >> method >> status)) {
            throw std::runtime_error("Simulator script line " + std::to_string(number) +
                                     ": expected SERVICE VERB STATUS [BODY]");
        }
        ScriptedAnswer answer;
        answer.status = status;
        std::string body = restOfLine(fields);
        // Leading options, in any order.
        for (bool more = true; more;) {
            more = false;
            for (const auto& [option, into] : {std::pair{std::string_view("delay="), &answer.delay},
                                               std::pair{std::string_view("trickle="), &answer.trickle}}) {
                if (!body.starts_with(option)) continue;
                // find returns npos when the option is the last word, so min clamps end to the
                // body's length.
                const auto end = std::min(body.find(' '), body.size());
                *into = std::chrono::milliseconds(std::stol(body.substr(option.size(), end - option.size())));
                const auto next = body.find_first_not_of(' ', end);
                body = next == std::string::npos ? std::string() : body.substr(next);
                more = true;
            }
        }
        answer.body = body;
        setAnswer(service, method, std::move(answer));
    });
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
    // Tries the most specific key first: the exact pair, then the service with any verb, then any
    // service with the verb, then both wildcards. With no match, the defaults give status 201 and
    // the default body.
    for (const auto& key : {std::pair{service, method}, std::pair{service, std::string("*")},
                            std::pair{std::string("*"), method}, std::pair{std::string("*"), std::string("*")}}) {
        if (const auto found = script_.find(key); found != script_.end()) return found->second;
    }
    return {};
}

void ProtheusSimulator::record(RecordedRequest request) {
    // The listener is copied under the lock and called outside it, so it can call requests() or
    // other locking members without deadlock.
    std::function<void(const RecordedRequest&)> listener;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        listener = listener_;
    }
    if (listener) listener(request);
}

}  // namespace molvanta::sandbox

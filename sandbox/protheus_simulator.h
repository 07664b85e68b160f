#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace molvanta::sandbox {

class SimulatorServer;
struct SimulatorRequest;
struct SimulatorReply;

// One request as the simulator received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const;  // case-insensitive; "" when absent
    std::string service() const;                        // last path segment
};

struct ScriptedAnswer {
    int status = 201;
    std::string body;  // empty: the default JSON object naming the service and verb
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
    std::chrono::milliseconds delay{0};                         // wait before answering
    std::chrono::milliseconds trickle{0};  // between the body's bytes: a service that answers slowly
};

// A stand-in for the Protheus REST service on loopback. Any path is
// accepted; the answer is chosen by the last path segment (the service,
// e.g. SS_MATA010) and the verb, "*" matching any.
class ProtheusSimulator {
public:
    // Port 0 picks a free port.
    explicit ProtheusSimulator(int port = 0);
    ~ProtheusSimulator();
    ProtheusSimulator(const ProtheusSimulator&) = delete;
    ProtheusSimulator& operator=(const ProtheusSimulator&) = delete;

    int port() const;
    // The address to store as the service's url, e.g. http://127.0.0.1:8081/rest
    std::string baseUrl() const;

    void setAnswer(const std::string& service, const std::string& method, ScriptedAnswer answer);
    // Script lines: SERVICE VERB STATUS [delay=MS] [trickle=MS] [BODY...];
    // "#" starts a comment.
    void loadScript(const std::filesystem::path& file);
    void loadScriptText(const std::string& text);
    // Called for every request after it is recorded (e.g. to print it).
    void onRequest(std::function<void(const RecordedRequest&)> listener);

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    ScriptedAnswer answerFor(const std::string& service, const std::string& method) const;
    void record(RecordedRequest request);
    // Sleeps for a scripted delay; cut short when the simulator stops.
    void delay(std::chrono::milliseconds duration);
    bool stopping() const;

private:
    SimulatorReply respond(SimulatorRequest& read);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, ScriptedAnswer> script_;
    std::vector<RecordedRequest> requests_;
    std::function<void(const RecordedRequest&)> listener_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::unique_ptr<SimulatorServer> server_;
};

}  // namespace molvanta::sandbox

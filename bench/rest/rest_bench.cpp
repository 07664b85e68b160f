// Drives a trivial registered method through /api/rest/ with several
// keep-alive connections, and a bare Poco HTTPServer answering the same body
// the same way, in turns, and prints throughput and latency of both.
// Loopback only.
//
//   rest_bench [--connections C] [--requests N] [--seconds S]
//
// Each connection sends up to N requests to each server over the rounds (or
// stops after S seconds per server); the REST client sends its session back,
// as a caller keeping its session does.
#include "bench/bench_options.h"
#include "common/settings.h"
#include "host/test_road.h"
#include "rest/server_class.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;
using namespace molvanta;

// Both servers answer this body, and drive compares each response to it as text, so a REST answer
// with different spacing or member order fails the run.
constexpr const char* answerBody = R"({"pong":true})";
// Requests and seconds are split over this many turns per server. --requests 20000 gives 2000 per
// connection per round; --seconds 10 gives 1 s per round.
constexpr int rounds = 10;

struct Options {
    int connections = 4;
    int requests = 20000;
    double seconds = 10;
};

// count is the number of round trips over all rounds. requestsPerSecond divides it by the summed
// wall time of the rounds, in which all connections ran at once.
struct Figures {
    double requestsPerSecond = 0;
    double medianMicros = 0;
    double p99Micros = 0;
    std::size_t count = 0;
};

// Registered in main as class "TBench" with method "Ping". It answers the parsed answerBody, and
// drive requires the REST body to equal answerBody exactly.
struct TBench : rest::ServerInstance {
    rest::MethodResult Ping() { return rest::Json::parse(answerBody); }
};

// Answers every request with the same body whatever its path or method; the request is not read.
class FixedAnswer : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override {
        response.setContentType("text/html; charset=UTF-8");
        response.sendBuffer(answerBody, std::char_traits<char>::length(answerBody));
    }
};

class FixedAnswerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    // One handler per request; the Poco server owns and deletes the handler it is given.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new FixedAnswer;
    }
};

// One keep-alive connection: sends requests until the count or the deadline
// and records each round trip in microseconds.
std::vector<double> drive(int port, const std::string& target, bool keepSession, int requests,
                          Clock::time_point deadline) {
    // One session per call, so every request goes over the same TCP connection for as long as the
    // server keeps it open.
    Poco::Net::HTTPClientSession client("127.0.0.1", static_cast<Poco::UInt16>(port));
    client.setKeepAlive(true);
    std::string session;
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(requests));
    // Stops at the count or the deadline, whichever comes first. The deadline is checked only
    // before sending, so a request in flight at the deadline still completes and is counted.
    for (int i = 0; i < requests && Clock::now() < deadline; ++i) {
        Poco::Net::HTTPRequest request("GET", target, Poco::Net::HTTPMessage::HTTP_1_1);
        if (!session.empty()) request.set("Pragma", session);
        // Timing covers sending, receiving and copying the body, not building the request.
        const auto start = Clock::now();
        client.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::string body;
        Poco::StreamCopier::copyToString(client.receiveResponse(response), body);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (response.getStatus() != 200 || body != answerBody)
            throw std::runtime_error("unexpected answer " + std::to_string(response.getStatus()) + ": " + body);
        if (keepSession && session.empty()) session = response.get("Pragma", "").substr(0, response.get("Pragma", "").find(','));
    }
    return micros;
}

// Round trips of one way, and the time they took with all connections busy.
struct Samples {
    std::vector<double> micros;
    double seconds = 0;
};

// All connections at once, each sending up to `requests` until the deadline.
void runRound(int connections, int requests, double seconds, int port, const std::string& target, bool keepSession,
              Samples& into) {
    // started is taken before the threads start, so into.seconds also counts thread start-up and
    // joining.
    const auto started = Clock::now();
    // A fractional number of seconds becomes clock ticks: --seconds 10 over 10 rounds gives a 1.0
    // s deadline.
    const auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Sized before any thread starts and written by one thread per slot, so the vector never
    // reallocates and the slots need no lock.
    std::vector<std::vector<double>> perConnection(static_cast<std::size_t>(connections));
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        // c is captured by value so each thread keeps its own index; everything else is captured
        // by reference and outlives the threads through the joins below.
        threads.emplace_back([&, c] { perConnection[c] = drive(port, target, keepSession, requests, deadline); });
    }
    for (auto& thread : threads) thread.join();
    // Seconds add up over rounds, so throughput is all requests over the total time this server
    // was driven.
    into.seconds += std::chrono::duration<double>(Clock::now() - started).count();
    for (const auto& micros : perConnection) into.micros.insert(into.micros.end(), micros.begin(), micros.end());
}

// Takes the samples by value (main moves them in) and sorts that copy in place.
Figures figuresOf(Samples samples) {
    auto& all = samples.micros;
    std::sort(all.begin(), all.end());
    Figures figures;
    figures.count = all.size();
    // With no samples every figure stays zero, which also avoids dividing by samples.seconds.
    if (all.empty()) return figures;
    figures.requestsPerSecond = static_cast<double>(all.size()) / samples.seconds;
    // The upper middle element: 4 samples give index 2.
    figures.medianMicros = all[all.size() / 2];
    // The index is size*99/100, capped at the last element: 1000 samples give 990, and 50 give 49.
    figures.p99Micros = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return figures;
}

void print(const char* name, const Figures& figures) {
    std::printf("%-28s %9zu requests %11.0f req/s   median %8.1f us   p99 %8.1f us\n", name, figures.count,
                figures.requestsPerSecond, figures.medianMicros, figures.p99Micros);
}

Options parse(int argc, char** argv) {
    Options options;
    bench::readOptions(argc, argv, [&](const std::string& name, const std::string& value) {
        // std::stoi and std::stod throw on text that is not a number; main catches that and prints
        // the usage.
        if (name == "--connections") options.connections = std::stoi(value);
        else if (name == "--requests") options.requests = std::stoi(value);
        else if (name == "--seconds") options.seconds = std::stod(value);
        else return false;
        // Returning false above hands an unknown name back to readOptions.
        return true;
    });
    if (options.connections < 1 || options.connections > 32 || options.requests < 1 || options.seconds <= 0)
        throw std::invalid_argument("connections 1..32, requests and seconds above 0");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\nusage: rest_bench [--connections C] [--requests N] [--seconds S]\n";
        // 2 for bad arguments, 1 when the benchmark itself fails.
        return 2;
    }

    // The method reads no rows: an empty ERP, only for its settings file.
    host::TestRoad road{{.rows = sandbox::DemoErp::Rows::None}};
    // Figures, not a line per request.
    writeIniValue(road.erp().configFile(), "Operations", "AccessLog", "0");
    // The class and its method are registered before road.start(), so they are in place before the
    // listener takes requests.
    road.container().DSServer1().registry().registerClass(
        {"TBench", rest::factory<TBench>(), {rest::method("Ping", &TBench::Ping, {})}});
    auto& listener = road.listener();
    road.start();

    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    // A keep-alive connection holds a server thread for its lifetime, so this leaves 4 threads
    // beyond the benchmark's connections.
    params->setMaxThreads(options.connections + 4);
    // Port 0 lets the system pick a free loopback port, read back through bare.port().
    Poco::Net::HTTPServer bare(new FixedAnswerFactory, Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)),
                               params);
    bare.start();

    std::printf("%d keep-alive connections, up to %d requests each, at most %.0f s per server, loopback;\n"
                "the two servers take turns in %d rounds, so a change in the machine's load weighs on both alike\n",
                options.connections, options.requests, options.seconds, rounds);
    try {
        const std::string restTarget = "/api/rest/TBench/Ping";
        // 200 requests per server, with results discarded, before anything is measured.
        drive(listener.boundPort(), restTarget, true, 200, Clock::now() + std::chrono::seconds(5));  // warm-up
        drive(bare.port(), "/", false, 200, Clock::now() + std::chrono::seconds(5));
        Samples restSamples, bareSamples;
        // At least one request per round: --requests 5 gives 5/10 = 0, raised to 1, so each
        // connection sends up to 10 in all instead of 5.
        const int requestsPerRound = std::max(1, options.requests / rounds);
        // The rounds alternate between the servers, each with a fresh set of connections and its
        // own deadline.
        for (int round = 0; round < rounds; ++round) {
            runRound(options.connections, requestsPerRound, options.seconds / rounds, listener.boundPort(), restTarget,
                     true, restSamples);
            runRound(options.connections, requestsPerRound, options.seconds / rounds, bare.port(), "/", false,
                     bareSamples);
        }
        const auto rest = figuresOf(std::move(restSamples));
        print("REST /api/rest/TBench/Ping", rest);
        const auto plain = figuresOf(std::move(bareSamples));
        print("bare Poco HTTPServer", plain);
        // Latency ratios above 1 and a throughput ratio below 1 mean REST is slower than the bare
        // server.
        std::printf("ratio REST/bare: throughput %.2f, median latency %.2f, p99 latency %.2f\n",
                    rest.requestsPerSecond / plain.requestsPerSecond, rest.medianMicros / plain.medianMicros,
                    rest.p99Micros / plain.p99Micros);
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        // Both servers are stopped on failure too; true also ends the connections still open.
        bare.stopAll(true);
        listener.stop();
        return 1;
    }
    bare.stopAll(true);
    listener.stop();
    return 0;
}

// Resident memory of the server (listener, sessions, embedded ERP, Protheus
// simulator, all in this process) before, during and after a flood of
// anonymous calls (no session id, no credentials: each opens a session)
// and a run of whole Produto calls (one staged row each). Loopback only;
// prints figures, asserts nothing.
//
//   memory_bench [--anonymous N] [--produto N] [--seconds S]
//
// Each phase stops after N calls or S seconds, whichever comes first.
#include "bench/bench_options.h"
#include "common/settings.h"
#include "db/embedded/embedded_driver.h"
#include "host/test_road.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace molvanta;
using Clock = std::chrono::steady_clock;

// drive starts this many threads, each with its own keep-alive client, so at most four calls are
// in flight.
constexpr int connections = 4;

// Defaults when no option is given; each phase is also bounded by seconds.
struct Options {
    long anonymous = 1'000'000;
    long produto = 100'000;
    double seconds = 600;
};

// Reads the VmRSS line of /proc/self/status, in kB; stol skips the spaces before the number and
// stops at " kB". Returns -1 if no such line is found.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

// When web::DSServer() returns null the session count prints as 0.
void report(const char* moment, long calls) {
    auto* server = web::DSServer();
    std::printf("%-34s %10ld calls   RSS %8.1f MiB   sessions %7zu\n", moment, calls, residentKiB() / 1024.0,
                server ? server->sessions().size() : 0);
    std::fflush(stdout);
}

// `total` calls of `target(i)` over keep-alive connections, with a report
// at every tenth; stops early at the deadline. Returns the calls made.
long drive(int port, long total, double seconds, const std::function<std::string(long)>& target,
           const std::string& authorization, const char* phase, const std::function<void()>& tick = {}) {
    // next hands out call indices across the threads, each index to one thread; done counts
    // finished calls.
    std::atomic<long> next{0}, done{0};
    // Converts the fractional seconds to the clock's own duration type.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&] {
            Poco::Net::HTTPClientSession client("127.0.0.1", static_cast<Poco::UInt16>(port));
            client.setKeepAlive(true);
            // Each thread draws the next index and stops once it reaches total or the deadline has
            // passed; a call begun before the deadline still completes.
            for (long i; (i = next++) < total && Clock::now() < deadline;) {
                Poco::Net::HTTPRequest request("GET", target(i), Poco::Net::HTTPMessage::HTTP_1_1);
                // An empty authorization sends the request without the header.
                if (!authorization.empty()) request.set("Authorization", authorization);
                client.sendRequest(request);
                Poco::Net::HTTPResponse response;
                std::string body;
                // The body is read to its end before the next request goes over the same
                // keep-alive connection.
                Poco::StreamCopier::copyToString(client.receiveResponse(response), body);
                // A 503 answer throws with the phase name.
                if (response.getStatus() == 503) throw std::runtime_error(std::string(phase) + ": refused as busy");
                ++done;
            }
        });
    }
    long reported = 0;
    // Polls every 200 ms. next passes total once a thread draws past the end, so the loop ends
    // when all indices are handed out; the calls still running are waited for by the joins below.
    while (done < total && Clock::now() < deadline && next <= total) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // tick runs on this monitoring thread; the Produto phase passes the function that clears
        // the simulator's kept requests.
        if (tick) tick();
        // Reports every tenth of total, e.g. every 10,000 calls of 100,000; with total below 10
        // the step is 0 and each poll reports.
        if (done - reported >= total / 10) {
            reported = done;
            report((std::string(phase) + ", during").c_str(), reported);
        }
    }
    // The count returned is below total when the deadline ended the phase.
    for (auto& thread : threads) thread.join();
    return done;
}

// Call i of the Produto phase reaches staged row i through this key, e.g. "M7".
std::string key(long i) { return "M" + std::to_string(i); }

// One owner session and one transaction: the rows go in within seconds.
void stage(sandbox::DemoErp& erp, long count) {
    auto session = erp.owner();
    // All inserts in one transaction, committed once at the end.
    session->beginTransaction();
    for (long i = 0; i < count; ++i) {
        session->execute(R"SQL(
INSERT INTO PROTHEUS.PRODUTO (ID_DOCUMENTO, OPERACAO, FILIAL, B1_COD, B1_DESC, B1_TIPO, B1_UM, B1_LOCPAD, B1_GRUPO, B1_POSIPI)
VALUES (:ID, 'I', '01', :ID, 'PRODUTO DE TESTE DE MEMORIA', 'PA', 'KG', '01', '0401', '02013000')
)SQL",
                         {{"ID", key(i)}});
    }
    session->commit();
}

Options parse(int argc, char** argv) {
    Options options;
    bench::readOptions(argc, argv, [&](const std::string& name, const std::string& value) {
        // stol and stod throw on a value that is not a number, which main reports as a usage
        // error.
        if (name == "--anonymous") options.anonymous = std::stol(value);
        else if (name == "--produto") options.produto = std::stol(value);
        else if (name == "--seconds") options.seconds = std::stod(value);
        else return false;
        return true;
    });
    // A count of 0 is allowed: drive then makes no calls and returns 0.
    if (options.anonymous < 0 || options.produto < 0 || options.seconds <= 0)
        throw std::invalid_argument("counts of 0 or more, seconds above 0");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        // Bad options end with status 2, a failure of the run with status 1.
        options = parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\nusage: memory_bench [--anonymous N] [--produto N] [--seconds S]\n";
        return 2;
    }
    try {
        host::TestRoad road{{.protheus = true}};
        auto& protheus = road.protheus();
        auto& erp = road.erp();
        writeIniValue(erp.configFile(), "Operations", "AccessLog", "0");  // figures, not a line per call
        // The simulator keeps what it receives: counted and let go, so only
        // the server's memory shows.
        std::atomic<long> sent{0};
        // Counts every document the simulator receives, even those cleared later.
        protheus.onRequest([&](const sandbox::RecordedRequest&) { ++sent; });
        const auto forget = [&] { protheus.clearRequests(); };
        // One row per Produto call, keys M0 to M(N - 1).
        stage(erp, options.produto);
        road.start();
        auto& container = road.container();
        const int port = road.port();
        std::printf("memory_bench: server, embedded ERP and simulator in this process; %d keep-alive connections\n",
                    connections);
        std::printf("session ceiling %zu; ERP in %s\n", container.DSServer1().sessions().capacity(),
                    erp.folder().c_str());

        // 1000 untimed anonymous calls before the first figure.
        drive(port, 1000, options.seconds, [](long) { return "/api/rest/TServicosIndustrial/Produto/0/I"; }, "",
              "warm-up");
        report("before", 0);
        // The same path every time and no credentials.
        const auto anonymous = drive(
            port, options.anonymous, options.seconds,
            [](long) { return std::string("/api/rest/TServicosIndustrial/Produto/0/I"); }, "", "anonymous calls");
        report("after the anonymous calls", anonymous);

        // Authorized calls, each on its own staged row; the simulator's kept requests are cleared
        // at every poll.
        const auto produto = drive(
            port, options.produto, options.seconds,
            [](long i) { return "/api/rest/TServicosIndustrial/Produto/" + key(i) + "/I"; },
            sandbox::DemoErp::basicAuthorization(), "Produto calls", forget);
        // Clears what arrived after the last poll, before the figure.
        forget();
        report("after the Produto calls", produto);
        // Two idle seconds, then memory is measured again.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        report("after, 2 s idle", anonymous + produto);
        road.stop();
        // Ends the sessions after stop, so the last figure shows memory with none left.
        container.DSServer1().sessions().terminateAll();
        report("after Stop (sessions ended)", anonymous + produto);
        std::printf("documents sent to Protheus: %ld\n", sent.load());
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "memory_bench: " << error.what() << std::endl;
        return 1;
    }
}

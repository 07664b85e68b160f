// Cost of the server around one Protheus exchange: whole Produto calls (one
// staged row each) through the HTTP listener, with and without the
// database's lock on the staged rows, against the same POSTs sent straight
// to the simulator. Loopback only; prints figures, asserts nothing.
#include "common/settings.h"
#include "db/embedded/embedded_driver.h"
#include "exchange/book.h"
#include "industrial/staged_rows_lock.h"
#include "host/test_road.h"
#include "net/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace molvanta;
using Clock = std::chrono::steady_clock;

// Each way makes this many untimed calls before measuring, on rows past the ones the timed calls
// use, so the first timed calls do not also pay for opening connections and warming the server.
constexpr int warmUpCalls = 20;
// main clamps the command-line count into [10, 5000], so at most 3 × 5020 rows are staged; a
// missing or unparseable argument (atoi gives 0) becomes 10.
constexpr int maxCalls = 5000;

// One way's summary: calls per second over the summed time of its own calls, plus the median and
// 99th-percentile latency in milliseconds.
struct Figures {
    double callsPerSecond = 0;
    double medianMs = 0;
    double p99Ms = 0;
};

// Sorts its own copy and picks by index; needs at least one latency. For 300 values the median is
// element 150 and p99 is element min(299, 297) = 297. Because seconds only sums this way's call
// times, calls/s leaves out the time the other ways took in between.
Figures figures(std::vector<double> latencies, double seconds) {
    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.callsPerSecond = static_cast<double>(latencies.size()) / seconds;
    f.medianMs = latencies[latencies.size() / 2];
    f.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return f;
}

// The ways take turns, call by call, so a change in the machine's load
// during the run weighs on all alike.
std::vector<Figures> measureInTurns(int calls, const std::vector<std::function<void(int)>>& ways) {
    // One latency list and one seconds total per way, indexed like `ways`.
    std::vector<std::vector<double>> latencies(ways.size());
    std::vector<double> seconds(ways.size(), 0);
    for (auto& l : latencies) l.reserve(calls);
    // Call index i goes through every way before i + 1 starts, so way w sees indices 0 to calls -
    // 1 in order.
    for (int i = 0; i < calls; ++i) {
        for (std::size_t w = 0; w < ways.size(); ++w) {
            const auto t0 = Clock::now();
            // A way throws on an unexpected status; nothing here catches it, so the whole
            // measurement ends and main reports the error.
            ways[w](i);
            const std::chrono::duration<double> took = Clock::now() - t0;
            latencies[w].push_back(took.count() * 1000);
            seconds[w] += took.count();
        }
    }
    std::vector<Figures> result;
    // Moving each list into figures avoids a copy, since figures sorts the one it receives.
    for (std::size_t w = 0; w < ways.size(); ++w) result.push_back(figures(std::move(latencies[w]), seconds[w]));
    return result;
}

// Call i of a way reaches staged row i through this key: it is both the row's ID_DOCUMENTO and
// B1_COD and the URL segment, e.g. "B42".
std::string key(int i) { return "B" + std::to_string(i); }

// One owner session for every row: set-up stays short next to the calls.
void stage(sandbox::DemoErp& erp, int count) {
    const auto owner = erp.owner();
    // Every staged row has OPERACAO 'I' and the key in both ID columns; only the key differs
    // between rows.
    for (int i = 0; i < count; ++i) {
        owner->execute(R"SQL(
INSERT INTO PROTHEUS.PRODUTO (ID_DOCUMENTO, OPERACAO, FILIAL, B1_COD, B1_DESC, B1_TIPO, B1_UM, B1_LOCPAD, B1_GRUPO, B1_POSIPI)
VALUES (:ID, 'I', '01', :ID, 'PRODUTO DE TESTE DE CARGA', 'PA', 'KG', '01', '0401', '02013000')
)SQL",
                    {{"ID", key(i)}});
    }
}

// The JSON carries the same field values as the row staged for key(i), with idDocumento set to
// that key.
std::string document(int i) {
    return R"({"FILIAL":"01","B1_COD":")" + key(i) + R"(","B1_DESC":"PRODUTO DE TESTE DE CARGA","B1_TIPO":"PA",)"
           R"("B1_UM":"KG","B1_LOCPAD":"01","B1_GRUPO":"0401","B1_POSIPI":"02013000","idDocumento":")" +
           key(i) + R"("})";
}

void print(const char* name, const Figures& f) {
    std::printf("%-24s %10.1f %12.3f %10.3f\n", name, f.callsPerSecond, f.medianMs, f.p99Ms);
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = std::clamp(argc > 1 ? std::atoi(argv[1]) : 300, 10, maxCalls);
    try {
        // The AccessLog setting and the staged rows go in before road.start(), ahead of any call.
        host::TestRoad road{{.protheus = true}};
        auto& protheus = road.protheus();
        auto& erp = road.erp();
        writeIniValue(erp.configFile(), "Operations", "AccessLog", "0");  // figures, not a line per call
        // Rows [0, perWay) for calls with the database lock, [perWay, 2 perWay)
        // without, [2 perWay, 3 perWay) without the exchange journal and table row.
        const int perWay = warmUpCalls + calls;
        // For example, calls 300 gives perWay 320 and 960 rows, keys B0 to B959.
        stage(erp, 3 * perWay);
        road.start();

        const std::string server = road.url("/api/rest/TServicosIndustrial/Produto/");
        const net::Headers auth{{"Authorization", sandbox::DemoErp::basicAuthorization()}};
        net::HttpClient caller{net::HttpTimeouts{}};
        // The lock and journal switches are class-wide, not per call; each way sets what it needs
        // and the ways run one at a time on this thread, so no way sees another's setting.
        const auto throughServer = [&](int i) {
            industrial::DatabaseRowsLock::setEnabled(true);
            const auto response = caller.request("GET", server + key(i) + "/I", "", auth);
            if (response.status != 200) throw std::runtime_error("server answered " + response.body);
        };
        const auto withoutDatabaseLock = [&](int i) {
            industrial::DatabaseRowsLock::setEnabled(false);
            // Offset by perWay so this way never uses a row of throughServer.
            const auto response = caller.request("GET", server + key(perWay + i) + "/I", "", auth);
            // Turned back on before the status check, so a failing status does not leave the lock
            // off for the next way.
            industrial::DatabaseRowsLock::setEnabled(true);
            if (response.status != 200) throw std::runtime_error("server answered " + response.body);
        };
        const auto withoutJournal = [&](int i) {
            // Same pattern as the lock switch, for rows offset by 2 perWay.
            exchange::Book::setEnabled(false);
            const auto response = caller.request("GET", server + key(2 * perWay + i) + "/I", "", auth);
            exchange::Book::setEnabled(true);
            if (response.status != 200) throw std::runtime_error("server answered " + response.body);
        };
        // One client per POST, as the server creates one per call.
        const std::string direct = protheus.baseUrl() + "/SS_MATA010";
        const net::Headers json{{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                                {"Content-Type", "application/json; charset=utf-8"}};
        // Success from the simulator is 201, where the server answers 200.
        const auto straight = [&](int i) {
            net::HttpClient client{net::HttpTimeouts{}};
            const auto response = client.request("POST", direct, document(i), json);
            if (response.status != 201) throw std::runtime_error("simulator answered " + response.body);
        };

        // Warm-up indices calls to calls + 19 lie past the timed ones in each way's range: with
        // calls 300, throughServer uses B300 to B319 and withoutDatabaseLock B620 to B639.
        for (int i = 0; i < warmUpCalls; ++i) {
            throughServer(calls + i);
            withoutDatabaseLock(calls + i);
            withoutJournal(calls + i);
            straight(calls + i);
        }
        // The order of this list fixes the indices read below: 0 server, 1 without lock, 2 without
        // journal, 3 straight.
        const auto measured = measureInTurns(calls, {throughServer, withoutDatabaseLock, withoutJournal, straight});
        const auto& viaServer = measured[0];
        const auto& unlocked = measured[1];
        const auto& unjournaled = measured[2];
        const auto& viaDirect = measured[3];
        // Stopped before printing; all figures are already gathered.
        road.stop();

        std::printf("produto_bench: %d calls each, loopback, one staged row per call\n", calls);
        // Every call commits its log rows: on a disk the database's syncs dominate.
        std::printf("embedded ERP in %s (TMPDIR=/dev/shm keeps it in memory)\n", erp.folder().c_str());
        std::printf("%-24s %10s %12s %10s\n", "", "calls/s", "median ms", "p99 ms");
        print("Produto via server", viaServer);
        print("  without database lock", unlocked);
        print("  without exchange journal", unjournaled);
        print("POST straight", viaDirect);
        // Above 1 means the lock costs time, e.g. a median of 4.0 ms with it and 3.2 ms without
        // prints 1.25.
        std::printf("database lock (median latency, with / without):     %.2f\n", viaServer.medianMs / unlocked.medianMs);
        // A difference in milliseconds, not a ratio: e.g. 4.0 - 3.4 prints 0.600.
        std::printf("journal + sent row (median ms per document, with - without): %.3f\n",
                    viaServer.medianMs - unjournaled.medianMs);
        // For example, a 4.0 ms server median against a 0.5 ms straight median prints 8.0.
        std::printf("overhead ratio (median latency, server / straight): %.1f\n", viaServer.medianMs / viaDirect.medianMs);
        std::printf("overhead ratio (calls/s, straight / server):        %.1f\n",
                    viaDirect.callsPerSecond / viaServer.callsPerSecond);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "produto_bench: " << e.what() << std::endl;
        return 1;
    }
}

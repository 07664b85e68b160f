// Growth of a RecebimentoAnimais call with the number of producer notes: a
// receiving with 1, 10 and 100 notes of 5 items each, whole calls through
// the HTTP listener against the embedded ERP and the Protheus simulator.
// Loopback only; prints figures, asserts nothing.
#include "common/settings.h"
#include "host/test_road.h"
#include "net/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace molvanta;
using Clock = std::chrono::steady_clock;

// Each note gets this many item rows, so 100 notes means 500 item rows.
constexpr int itemsPerNote = 5;
// receivings is staged in this order, and main reads entries 1 and 2 as the 10- and 100-note sizes
// for the growth line.
constexpr int sizes[] = {1, 10, 100};

// A purchase order with its receiving (id 9000 + notes) and its notes.
std::int64_t stageReceiving(sandbox::DemoErp& erp, int notes) {
    // The order and the receiving share one id, so the sizes 1, 10 and 100 give 9001, 9010 and
    // 9100, one distinct receiving each.
    const std::int64_t order = 9000 + notes, receiving = 9000 + notes;
    erp.execute("INSERT INTO VORTEQ_PEC.ORDEM_COMPRA_GADO (ID_ORDEM_COMPRA_GADO, CODIGO_EMPRESA) VALUES (:ID, 1)",
                {{"ID", order}});
    erp.execute("INSERT INTO VORTEQ_PEC.RECEBIMENTO_GADO (ID_RECEBIMENTO_GADO, ID_ORDEM_COMPRA_GADO) VALUES (:ID, :OC)",
                {{"ID", receiving}, {"OC", order}});
    for (int n = 0; n < notes; ++n) {
        // Note ids are order × 1000 + n, e.g. 9010000 to 9010009 for 10 notes; item ids below are
        // note × 10 + i with i under 10, so items of different notes never share an id.
        const std::int64_t note = order * 1000 + n;
        erp.execute(R"SQL(
INSERT INTO VORTEQ_PEC.NOTA_FISCAL_PRODUTOR (ID_NOTA_FISCAL_PRODUTOR, ID_ORDEM_COMPRA_GADO, ID_RECEBIMENTO_GADO, ID_ENTIDADE,
       CODIGO_NATUREZA_OPERACAO, NUMERO_NOTA_FISCAL_PRODUTOR, SERIE, ESPECIE, DATA_EMISSAO, DATA_ENTRADA)
VALUES (:ID, :OC, :RG, 501, 1101, :ID, '1', 'NFP', '2024-05-08 14:30:00', '2024-05-09')
)SQL",
                    {{"ID", note}, {"OC", order}, {"RG", receiving}});
        // ESPECIE alternates 1, 2, 1, 2, 1 over the five items.
        for (int i = 0; i < itemsPerNote; ++i) {
            erp.execute(R"SQL(
INSERT INTO VORTEQ_PEC.ITEM_NOTA_FISCAL_PRODUTOR (ID_ITEM_NOTA_FISCAL_PRODUTOR, ID_NOTA_FISCAL_PRODUTOR, ID_ESPECIE_GADO,
       QUANTIDADE, VALOR)
VALUES (:ID, :NOTA, :ESPECIE, 3, 7501.5)
)SQL",
                        {{"ID", note * 10 + i}, {"NOTA", note}, {"ESPECIE", std::int64_t{1 + i % 2}}});
        }
    }
    return receiving;
}

// Sorts its own copy; with the 3 or 7 timed calls used here it is the middle value.
double medianMs(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    try {
        host::TestRoad road{{.protheus = true}};
        auto& protheus = road.protheus();
        auto& erp = road.erp();
        writeIniValue(erp.configFile(), "Operations", "AccessLog", "0");  // figures, not a line per call
        std::vector<std::int64_t> receivings;
        // All three receivings are staged before start, ahead of any call.
        for (const int notes : sizes) receivings.push_back(stageReceiving(erp, notes));
        road.start();

        const std::string server = road.url("/api/rest/TServicosIndustrial/RecebimentoAnimais/");
        const net::Headers auth{{"Authorization", sandbox::DemoErp::basicAuthorization()}};
        net::HttpClient caller{net::HttpTimeouts{}};
        const auto callOnce = [&](std::int64_t receiving, int notes) {
            // Cleared before each call so requests() afterwards counts only this call's documents.
            protheus.clearRequests();
            const auto t0 = Clock::now();
            const auto response = caller.request("GET", server + std::to_string(receiving) + "/I", "", auth);
            // The clock stops before the checks, so they are not in the figure.
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (response.status != 200) throw std::runtime_error("server answered " + response.body);
            // A call counts only if the simulator got exactly one document per note, e.g. 100 for
            // the largest receiving.
            if (protheus.requests().size() != static_cast<std::size_t>(notes))
                throw std::runtime_error("the simulator did not receive one document per note");
            return ms;
        };

        // The warm-up call's time is dropped.
        callOnce(receivings[0], sizes[0]);  // warm-up: connections, statements
        std::printf("recebimento_bench: RecebimentoAnimais, %d items per producer note, loopback\n", itemsPerNote);
        std::printf("embedded ERP in %s (TMPDIR=/dev/shm keeps it in memory)\n", erp.folder().c_str());
        std::printf("%8s %6s %14s %18s\n", "notes", "calls", "ms per call", "ms per document");
        std::vector<double> perCall;
        for (std::size_t k = 0; k < std::size(sizes); ++k) {
            const int notes = sizes[k];
            // The 100-note size gets 3 calls, the others 7, which keeps the run short.
            const int calls = notes >= 100 ? 3 : 7;
            std::vector<double> times;
            for (int c = 0; c < calls; ++c) times.push_back(callOnce(receivings[k], notes));
            perCall.push_back(medianMs(times));
            std::printf("%8d %6d %14.2f %18.3f\n", notes, calls, perCall.back(), perCall.back() / notes);
        }
        road.stop();
        // Time per call grows in proportion to the notes if this prints 10.0; e.g. 40 ms against 5
        // ms prints 8.0.
        std::printf("growth from 10 to 100 notes (time per call): %.1f (10.0 is linear)\n", perCall[2] / perCall[1]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "recebimento_bench: " << e.what() << std::endl;
        return 1;
    }
}

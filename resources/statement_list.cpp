/*
 * Collects into one list, built once per process, pointers to the SQL statements of the seven
 * endpoints and of the monitoring resolution.
 */
#include "resources/endpoint.h"

namespace molvanta::resources {

db::StatementList statements() {
    static const auto list = [] {
        std::vector<const db::Statement*> all;
        // An endpoint may leave a statement slot null; those slots are skipped, so the list holds
        // only real statements.
        for (const Endpoint* e : {&endpointPecuarista, &endpointPropriedade, &endpointVinculo, &endpointNFe, &endpointGTA,
                                  &endpointArquivoPecuarista, &endpointArquivoPropriedade})
            for (const db::Statement* s : {e->selectInsercao, e->selectAlteracao, e->update, e->updateUrl})
                if (s != nullptr) all.push_back(s);
        // The five monitoring statements are always defined, so they go in without a check.
        for (const db::Statement* s :
             {&qSolicitacaoAberta, &qAtualizaSolicitacao, &qAtualizaSolicitacaoRespondida, &qAtualizaResultadoMonitoramento,
              &qAtualizaOrdemCompra})
            all.push_back(s);
        return all;
    }();
    return list;
}

}  // namespace molvanta::resources

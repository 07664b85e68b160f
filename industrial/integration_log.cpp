/*
 * Maps exchange verbs to the labels written into the integration log and to the letters matched
 * against staged rows. It also turns an HTTP status into a log classification and an exchange
 * outcome, and picks the statement that deletes a staged row for a resource. classificarStatus is
 * the single status rule: exchangeOutcome takes its answer from that classification, not from the
 * status itself, so changing a range there changes both results.
 */
#include "industrial/integration_log.h"

#include <algorithm>
#include <cctype>

namespace molvanta::industrial {

const char* verbLabel(TMetodo metodo) {
    switch (metodo) {
        case TMetodo::POST: return "INCLUSÃO";
        case TMetodo::PUT: return "ALTERAÇÃO";
        case TMetodo::GET: return "CONSULTA";
        case TMetodo::DELETE: return "EXCLUSÃO";
        case TMetodo::PATCH: return "PATCH";
    }
    // Reached only for a value outside the five listed verbs, which is then labelled like PATCH.
    return "PATCH";
}

const char* verbLetter(TMetodo metodo) {
    switch (metodo) {
        case TMetodo::POST: return "I";
        case TMetodo::PUT: return "U";
        case TMetodo::GET: return "G";
        case TMetodo::DELETE: return "D";
        case TMetodo::PATCH: return "P";
    }
    return "P";
}

std::optional<TMetodo> metodoOfLabel(std::string_view label) {
    for (const auto metodo : {TMetodo::POST, TMetodo::PUT, TMetodo::GET, TMetodo::DELETE, TMetodo::PATCH}) {
        // Exact comparison, accents included, so "inclusão" in lower case yields no verb.
        if (label == verbLabel(metodo)) return metodo;
    }
    return std::nullopt;
}

std::string extendedIdentifier(const std::string& identificador, TMetodo metodo) {
    // An empty identifier gives the bare label, e.g. ("", PUT) -> "ALTERAÇÃO"; ("NF", POST) -> "NF
    // INCLUSÃO".
    return identificador.empty() ? std::string(verbLabel(metodo)) : identificador + " " + verbLabel(metodo);
}

Classificacao classificarStatus(int statusCode) {
    if (statusCode >= 200 && statusCode <= 299) return {situacaoConcluida, "Integração OK", 0};
    // Statuses 300 to 414 count as client-side pending and 500 to 511 as server-side; 415, 499,
    // 512 or -1 fall through to ERRO DESCONHECIDO.
    if (statusCode >= 300 && statusCode <= 414) {
        return {"Integração Pendente (Cliente)", "Integração com pendências", 1};
    }
    if (statusCode >= 500 && statusCode <= 511) {
        return {"Integração Pendente (Servidor)", "Integração com pendências", 1};
    }
    return {"ERRO DESCONHECIDO", "Integração com pendências", 1};
}

ExchangeOutcome exchangeOutcome(int statusCode) {
    const auto classificacao = classificarStatus(statusCode);
    if (classificacao.resolveIntegracao == 0) return ExchangeOutcome::Concluded;
    // Unknown is recognised by the situation text, so it depends on that literal in
    // classificarStatus staying the same.
    if (classificacao.situacao == "ERRO DESCONHECIDO") return ExchangeOutcome::Unknown;
    return ExchangeOutcome::Pending;
}

const db::Statement* stagingDeleteSQL(const std::string& recurso) {
    std::string name = recurso;
    // Upper-cased, so "produto" and "Produto" pick the same statement; grupo and familia share
    // one, and any other resource gets nullptr, meaning nothing to delete.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name == "GRUPO" || name == "FAMILIA") return &deleteStagingGrupoSQL;
    if (name == "PRODUTO") return &deleteStagingProdutoSQL;
    return nullptr;
}

}  // namespace molvanta::industrial

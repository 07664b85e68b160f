/*
 * Writes the outcome of an exchange into the ERP's integration log. An HTTP status is mapped to a
 * situation text, a summary and a resolve flag, and from these to a counted outcome. For Protheus,
 * ProtheusLog::record works in one transaction: the staging row's deletion, then writeRows, which
 * finds the resource, draws a log id from the catalogued sequence, points the rows the log query
 * returns for the same identifier and key at the new row and inserts it, then the exchange's own
 * table row. ProtheusLog keeps the ids it inserted so that later calls never resolve them.
 */
#include "exchange/integration_log.h"

#include "exchange/ledger.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace molvanta::exchange {

namespace {

// The log rows keep local time in Oracle DATE columns, which hold no fraction.
db::DateTime nowLocal() {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared static one, so concurrent calls do
    // not overwrite each other.
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; the last field, zero, is the
    // fraction the column cannot hold.
    return db::DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min,         local.tm_sec,     0};
}

// What the database answers for a sequence that is not there, or whose
// grant the login lacks.
bool sequenceUnavailable(const db::DatabaseError& error) {
    const std::string_view text = error.what();
    // Matched by code anywhere in the message text; any other database error is not taken for a
    // missing sequence.
    for (const char* code : {"ORA-02289", "ORA-00942", "ORA-01031"})
        if (text.find(code) != std::string_view::npos) return true;
    return false;
}

std::string upper(std::string text) {
    // The cast to unsigned char keeps std::toupper defined for bytes above 127, as in UTF-8 text.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

std::string extendedIdentifier(const std::string& identificador, Verb verb) {
    // Example: identifier "123" with PUT gives "123 ALTERAÇÃO"; an empty identifier gives the
    // label alone.
    return identificador.empty() ? std::string(verbLabel(verb)) : identificador + " " + verbLabel(verb);
}

Classificacao classificarStatus(int statusCode) {
    // Ranges are inclusive: 404 is a client pending and 503 a server pending, while 0 (no status
    // came), 415 to 499 and anything above 511 fall to the unknown error, still with resolve flag
    // 1.
    if (statusCode >= 200 && statusCode <= 299) return {situacaoConcluida, "Integração OK", 0};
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
    // Resolve flag 0 comes only from 2xx; the unknown case is told apart by its situation text, so
    // that text must stay equal to the one classificarStatus returns.
    if (classificacao.resolveIntegracao == 0) return ExchangeOutcome::Concluded;
    if (classificacao.situacao == "ERRO DESCONHECIDO") return ExchangeOutcome::Unknown;
    return ExchangeOutcome::Pending;
}

const db::Statement* stagingDeleteSQL(const std::string& recurso) {
    const auto name = upper(recurso);
    // Compared in upper case, so "Produto" and "PRODUTO" both match; GRUPO and FAMILIA share one
    // statement, and any other resource has no staging row to delete.
    if (name == "GRUPO" || name == "FAMILIA") return &deleteStagingGrupoSQL;
    if (name == "PRODUTO") return &deleteStagingProdutoSQL;
    return nullptr;
}

std::vector<std::string> stagedRowsOf(const Exchange& exchange) {
    const db::Statement* statement = stagingDeleteSQL(exchange.resource);
    if (statement == nullptr) return {};
    // The table is told apart by which statement came back, so GRUPO and FAMILIA both give
    // PROTHEUS.GRUPO. Example: resource "Produto", key 1001, POST gives "PROTHEUS.PRODUTO 1001/I".
    const char* table = statement == &deleteStagingProdutoSQL ? "PROTHEUS.PRODUTO" : "PROTHEUS.GRUPO";
    return {std::string(table) + " " + exchange.key + "/" + verbLetter(exchange.verb)};
}

std::int64_t nextLogId(db::Connection& connection, const std::string& name) {
    const auto missing = [&] { return std::runtime_error("Sequence " + name + " não existe!"); };
    // Only a catalogued sequence: a name is never pasted into SQL.
    if (name != logSequenceName) throw missing();
    try {
        db::Query query(connection, logSequenceSQL);
        query.open();
        // The value is read as a float and rounded to the nearest integer before the cast.
        return static_cast<std::int64_t>(std::llround(query.fieldByName("SEQUENCIAL").asFloat()));
    } catch (const db::ConnectionLost&) {
        throw;  // a lost session or a time limit is no missing sequence
    } catch (const db::DatabaseError& e) {
        // Only the three codes above become the "não existe" message; other database errors pass
        // on unchanged.
        if (sequenceUnavailable(e)) throw missing();
        throw;
    }
}

ProtheusLog::ProtheusLog(db::Connection& connection, db::Query& qIntegracaoRecurso, db::Query& qIntegracaoLog)
    : connection_(connection), qIntegracaoRecurso_(qIntegracaoRecurso), qIntegracaoLog_(qIntegracaoLog) {}

// The staging deletion, the log rows and the exchange's own row become
// permanent together: a crash leaves the row staged and unlogged, never
// deleted without its log row; the journal still holds the answer.
void ProtheusLog::record(const Exchange& exchange, LedgerEnd end, bool deleteStaging) {
    // Every write below runs inside it, and nothing becomes permanent before the commit at the
    // end.
    db::Transaction transacao(connection_);
    if (deleteStaging) {
        if (const db::Statement* statement = stagingDeleteSQL(exchange.resource)) {
            try {
                db::Query query(connection_, *statement);
                query.setParam("ID_DOCUMENTO", exchange.key);
                query.setParam("OPERACAO", std::string(verbLetter(exchange.verb)));
                query.execute();
            } catch (const db::ConnectionLost&) {
                throw;  // the transaction is gone with its session
            } catch (const std::exception&) {
                // The row stays staged and goes out again with the next call.
            }
        }
    }
    // writeRows writes nothing when the resource is not catalogued; the exchange's row still ends
    // as told.
    writeRows(exchange);
    if (end == LedgerEnd::KeepAnswer) {
        ledgerSetState(connection_, exchange, State::Recorded);
    } else if (end == LedgerEnd::Clear) {
        ledgerDelete(connection_, exchange.id);
    }
    // The earlier exchange whose outcome was unknown loses its row once this one ends its own row
    // either way; with None both rows stay.
    if (!exchange.repeats.empty() && end != LedgerEnd::None) ledgerDelete(connection_, exchange.repeats);
    transacao.commit();
    // Counted only after the commit, so a throw anywhere above leaves the counter untouched.
    countExchange(exchange.service, exchangeOutcome(exchange.status));
}

void ProtheusLog::writeRows(const Exchange& exchange) {
    const auto identificadorCompleto = extendedIdentifier(exchange.identifier, exchange.verb);
    const auto classificacao = classificarStatus(exchange.status);
    qIntegracaoRecurso_.close();
    qIntegracaoRecurso_.setParam("NOME_RECURSO", exchange.resource);
    qIntegracaoRecurso_.open();
    // No catalogued resource: neither a log row is written nor a sequence value drawn.
    if (qIntegracaoRecurso_.isEmpty()) return;
    const auto idRecurso = qIntegracaoRecurso_.fieldByName("id_integracao_recurso").asInteger();

    const auto idLog = nextLogId(connection_, logSequenceName);
    const auto agora = nowLocal();
    // Runs before the insert, with the new id passed in, so the pending rows point at a log row
    // the same transaction creates next.
    const bool havia = resolvePending(idRecurso, idLog, identificadorCompleto, exchange.key);
    connection_.execute(insertLogSQL, {{"ID_INTEGRACAO_LOG", idLog},
                                       {"ID_INTEGRACAO_RECURSO", idRecurso},
                                       {"TIMESTAMP_LOG", agora},
                                       {"IDENTIFICADOR", identificadorCompleto},
                                       {"CHAVE", exchange.key},
                                       {"SITUACAO", classificacao.situacao},
                                       {"JSON_ENVIO", exchange.body},
                                       {"JSON_RETORNO", exchange.answer},
                                       {"MENSAGEM_RETORNO", exchange.answer},
                                       {"RESOLVE_INTEGRACAO", std::int64_t{classificacao.resolveIntegracao}}});
    // Remembered so that a later writeRows through this object never marks its own earlier row as
    // resolved.
    ownRows_.insert(idLog);
    // The resource's pointer and last message change only when the query found no earlier rows for
    // this identifier and key.
    if (!havia) {
        connection_.execute(updateResourceSQL, {{"PONTEIRO_INTEGRACAO", agora},
                                                {"ULTIMA_MENSAGEM", classificacao.ultimaMensagem},
                                                {"ID_INTEGRACAO_RECURSO", idRecurso}});
    }
}

bool ProtheusLog::resolvePending(std::int64_t idRecurso, std::int64_t idLog, const std::string& identificador,
                                 const std::string& chave) {
    qIntegracaoLog_.close();
    qIntegracaoLog_.setParam("ID_INTEGRACAO_RECURSO", idRecurso);
    qIntegracaoLog_.setParam("ID_INTEGRACAO_LOG", idLog);
    qIntegracaoLog_.setParam("IDENTIFICADOR", identificador);
    qIntegracaoLog_.setParam("CHAVE", chave);
    qIntegracaoLog_.open();
    for (qIntegracaoLog_.first(); !qIntegracaoLog_.eof(); qIntegracaoLog_.next()) {
        const auto pendente = qIntegracaoLog_.fieldByName("id_integracao_log").asInteger();
        // Own rows are skipped here but still count toward the return value below.
        if (ownRows_.contains(pendente)) continue;
        connection_.execute(resolvePendingLogSQL,
                            {{"ID_RESOLVE_INTEGRACAO", idLog}, {"ID_INTEGRACAO_LOG", pendente}});
    }
    // True when the query returned any row, skipped ones included.
    return !qIntegracaoLog_.isEmpty();
}

void recordNicePlanet(db::Query& q, const Exchange& exchange, const NicePlanetLogRow& row) {
    q.setParam("p_id_integracao_recurso", row.recurso);
    q.setParam("p_identificador", exchange.identifier);
    q.setParam("p_chave", exchange.key);
    q.setParam("p_situacao", row.situacao);
    q.setParam("p_jsonenvio", exchange.body);
    q.setParam("p_jsonretorno", exchange.answer);
    q.setParam("p_mensagemretorno", row.mensagem);
    // Both flags are written as zero for every row; the situation and message come from the
    // caller's row, not from classificarStatus.
    q.setParam("p_resolve_pendencia", std::int64_t{0});
    q.setParam("p_id_molvantaapi_contingencia", std::int64_t{0});
    q.execute();
}

}  // namespace molvanta::exchange

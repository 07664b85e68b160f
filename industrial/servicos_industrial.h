#pragma once

#include "db/connection.h"
#include "exchange/book.h"
#include "exchange/integration_log.h"
#include "industrial/document.h"
#include "industrial/protheus_types.h"
#include "industrial/regional_format.h"
#include "industrial/statements_production.h"
#include "industrial/statements_receiving.h"
#include "industrial/statements_inventory.h"
#include "industrial/statements_reprocessing.h"
#include "net/http_client.h"
#include "rest/server_class.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace molvanta::industrial {

// The Protheus address; one final "/" is dropped so the service name
// follows exactly one separator.
inline constexpr db::Statement qDadosAPISQL{"qDadosAPI", "TServicosIndustrial.DataModuleCreate", R"SQL(
SELECT id_integracao_api,
       nome,
       CASE WHEN SUBSTR(url, -1, 1) = '/' THEN SUBSTR(url, 1, LENGTH(url) - 1) ELSE url END url,
       TRIM(usuario) usuario,
       TRIM(senha) senha
  FROM vorteq_mat.integracao_api
 WHERE UPPER(nome) = 'PROTHEUS'
)SQL"};

// Header columns and service of one main row, for operations whose rows
// go out in different layouts.
struct DocumentLayout {
    std::size_t cabecalhoInicio = 0;  // inclusive
    std::size_t cabecalhoFim = todasAsColunas;
    TSProtheus servico = TSProtheus::SS_MATA010;
};

// What one document operation sends: every row of its main statement
// becomes one document posted to a Protheus service and logged.
struct DocumentOperation {
    db::Query& principal;  // main statement, its parameters already set
    std::size_t cabecalhoInicio = 0;  // columns of the header pairs, inclusive
    std::size_t cabecalhoFim = todasAsColunas;
    // Adds the nested arrays and objects of the current main row.
    std::function<void(Json& documento)> partes{};
    TSProtheus servico = TSProtheus::SS_MATA010;
    std::string recurso{};      // resource name of the log
    std::string identificador{};  // log identifier; empty for most operations
    // When set, chooses header columns and service per main row instead of
    // the fields above.
    std::function<DocumentLayout()> layoutDaLinha{};
};

struct DocumentOperationResult {
    rest::MethodResult resultado;  // parsed answer to the last document sent
    bool enviou = false;           // at least one row was sent
};

// The industrial integration services: one instance per REST call.
class TServicosIndustrial : public rest::ServerInstance {
public:
    // Connects (session credentials, role) and reads the Protheus address.
    TServicosIndustrial();

    rest::MethodResult Produto(std::string idProduto, std::string operacao);
    rest::MethodResult Grupo(std::string idGrupo, std::string operacao);
    rest::MethodResult Familia(std::string idFamilia, std::string operacao);

    rest::MethodResult Reprocesso(double idTabelaPCP, std::string operacao);
    // identificador: the type code "NF", "MP", "EX" or "OP".
    rest::MethodResult Reclassificacao(double chave, std::string identificador, std::string operacao);
    rest::MethodResult Inventario(double idInventario, std::string operacao);
    rest::MethodResult RomaneioExpedicao(double idRomaneio, std::string operacao);

    rest::MethodResult RecebimentoAnimais(double idRecebimentoGado, std::string operacao);
    rest::MethodResult RecepcaoProduto(double idRecepcaoProduto, std::string operacao);
    rest::MethodResult DevolucaoFisica(double idDevolucaoFisica, std::string operacao);
    rest::MethodResult AcertoPecuarista(double idAcerto, std::string operacao);
    rest::MethodResult Abate(double idTabelaPCP, std::string operacao);
    rest::MethodResult Quarteio(double idTabelaPCP, std::string operacao);
    rest::MethodResult Desossa(double idTabelaPCP, std::string operacao);

    // Undo operations: the header of every document the forward operation
    // sends, with the verb of operacao ("D" sends a DELETE carrying it).
    rest::MethodResult DesfazerRecebimentoAnimais(double idRecebimentoGado, std::string operacao);
    rest::MethodResult DesfazerRecepcaoProduto(double idRecepcaoProduto, std::string operacao);
    rest::MethodResult DesfazerDevolucaoFisica(double idDevolucaoFisica, std::string operacao);
    rest::MethodResult DesfazerAcertoPecuarista(double idAcerto, std::string operacao);
    rest::MethodResult DesfazerAbate(double idTabelaPCP, std::string operacao);
    rest::MethodResult DesfazerQuarteio(double idTabelaPCP, std::string operacao);
    rest::MethodResult DesfazerDesossa(double idTabelaPCP, std::string operacao);
    rest::MethodResult DesfazerReprocesso(double idTabelaPCP, std::string operacao);
    rest::MethodResult DesfazerReclassificacao(double chave, std::string identificador, std::string operacao);
    rest::MethodResult DesfazerInventario(double idInventario, std::string operacao);
    rest::MethodResult DesfazerRomaneioExpedicao(double idRomaneio, std::string operacao);

    // Sends one document; statusCode receives the HTTP status when one exists.
    std::string requestServiceProtheusIndy(TMetodo metodo, TSProtheus servico, const Json& json, int& statusCode);
    // Next value of an Oracle sequence.
    double sequence(const std::string& Nome_Sequence);
    // Logs one exchange (staging deletion when it succeeded, log rows) in one
    // transaction, through the exchange room's writer.
    void gravaLogIntegracao(const exchange::Exchange& troca);
    // Removes the staging row Protheus accepted; never fails.
    void excluirRegistroTemporario(const std::string& idDocumento, const std::string& operacao,
                                   const std::string& recurso);

    // The common shape of every document operation.
    DocumentOperationResult enviarDocumentos(const DocumentOperation& operacao, const std::string& codigoOperacao);

    // Status logged when an exchange produced no HTTP status (no address,
    // transport failure).
    static constexpr int semStatus = 0;

    db::Connection ConnectionOracle;
    db::Query qDadosAPI{ConnectionOracle};
    db::Query qProduto{ConnectionOracle};
    db::Query qGrupo{ConnectionOracle};
    db::Query qFamilia{ConnectionOracle};
    db::Query qReprocesso{ConnectionOracle, qReprocessoSQL};
    db::Query qReprocessoProduto{ConnectionOracle, qReprocessoProdutoSQL};
    db::Query qReprocessoConsumo{ConnectionOracle, qReprocessoConsumoSQL};
    db::Query qReclassificacao{ConnectionOracle, qReclassificacaoSQL};
    db::Query qReclassificacaoProduto{ConnectionOracle, qReclassificacaoProdutoSQL};
    db::Query qInventario{ConnectionOracle, qInventarioSQL};
    db::Query qRomaneio{ConnectionOracle, qRomaneioSQL};
    db::Query qPedido{ConnectionOracle, qPedidoSQL};
    db::Query qNotaProdutor{ConnectionOracle, qNotaProdutorSQL};
    db::Query qItemNotaProdutor{ConnectionOracle, qItemNotaProdutorSQL};
    db::Query qRecepcaoProduto{ConnectionOracle, qRecepcaoProdutoSQL};
    db::Query qItemRecepcaoProduto{ConnectionOracle, qItemRecepcaoProdutoSQL};
    db::Query qDevolucaoFisica{ConnectionOracle, qDevolucaoFisicaSQL};
    db::Query qItemDevolucaoFisica{ConnectionOracle, qItemDevolucaoFisicaSQL};
    db::Query qNotaAcerto{ConnectionOracle, qNotaAcertoSQL};
    db::Query qItemNotaAcerto{ConnectionOracle, qItemNotaAcertoSQL};
    db::Query qAbate{ConnectionOracle, qAbateSQL};
    db::Query qAbateNotas{ConnectionOracle, qAbateNotasSQL};
    db::Query qAbateConsumo{ConnectionOracle, qAbateConsumoSQL};
    db::Query qAbateApontamento{ConnectionOracle, qAbateApontamentoSQL};
    db::Query qAbateSubproduto{ConnectionOracle, qAbateSubprodutoSQL};
    db::Query qAbateSubprodutoConsumo{ConnectionOracle, qAbateSubprodutoConsumoSQL};
    db::Query qQuarteio{ConnectionOracle, qQuarteioSQL};
    db::Query qQuarteioOPAbate{ConnectionOracle, qQuarteioOPAbateSQL};
    db::Query qQuarteioConsumo{ConnectionOracle, qQuarteioConsumoSQL};
    db::Query qQuarteioApontamento{ConnectionOracle, qQuarteioApontamentoSQL};
    db::Query qDesossa{ConnectionOracle, qDesossaSQL};
    db::Query qDesossaNotas{ConnectionOracle, qDesossaNotasSQL};
    db::Query qDesossaConsumo{ConnectionOracle, qDesossaConsumoSQL};
    db::Query qDesossaApontamento{ConnectionOracle, qDesossaApontamentoSQL};
    db::Query qDesossaApontamentoConsumo{ConnectionOracle, qDesossaApontamentoConsumoSQL};
    db::Query qIntegracaoRecurso{ConnectionOracle};
    db::Query qIntegracaoLog{ConnectionOracle};
    net::HttpClient idHTTP1;

private:
    void DataModuleCreate();
    void ConnectionOracleBeforeConnect(db::Connection& connection);
    void ConnectionOracleAfterConnect(db::Connection& connection);

    // How far the last requestServiceProtheusIndy got.
    enum class Envio { NaoSaiu, Respondido, Incerto };
    // True when a document of this verb goes out at all (an address is
    // configured and the verb is sent).
    bool documentoSai(TMetodo metodo);
    // Records an exchange with this module's log statements: the same code
    // for the call and for its replay.
    exchange::Recorder gravador();
    rest::MethodResult enviarCadastro(db::Query& statement, TSProtheus servico, const std::string& recurso,
                                      const std::string& chave, const std::string& operacao);
    // The answer the caller gets and the log records.
    Json respostaComoObjeto(const std::string& resposta, TMetodo metodo, int statusCode) const;
    std::string chaveDaLinha(const db::Query& principal) const;

    // Nested parts of the reprocessing, reclassification and shipping documents.
    Json produtosReprocesso(double idTabelaPCP);
    Json transformacoesReclassificacao(double chave, const std::string& tipo);
    Json pedidosRomaneio(double idRomaneio);
    // Opens the forward operation's main statement with its parameters and
    // sends the header of each row.
    rest::MethodResult desfazer(const DocumentOperation& cabecalhos, const db::NamedParams& parametros,
                                const std::string& operacao);

    // Document parts of the receiving, settlement and production documents.
    void itensNotaAcerto(Json& documento);
    Json consumoAbate();
    Json subprodutosAbate(double idTabelaPCP);
    Json consumoQuarteio(double idTabelaPCP);
    Json consumoDesossa(double idTabelaPCP);

    RegionalSettings regional_;
    // The log writer of this call: a later document of the same call does not
    // resolve the rows it wrote, so an earlier failure stays pending.
    exchange::ProtheusLog log_{ConnectionOracle, qIntegracaoRecurso, qIntegracaoLog};
    Envio ultimoEnvio_ = Envio::NaoSaiu;
};

// Layout of a settlement note: a return note ("D") sends columns 13-17 to
// SS_MATA460, any other note columns 2-12 to SS_MATA140.
DocumentLayout layoutNotaAcerto(const db::Query& qNotaAcerto);

// A number argument as a statement parameter (whole numbers as integers).
db::Value numeroParametro(double value);

// The error object of the industrial services: {"errorCode":"404","errorMessage":mensagem}.
Json converterMensagemParaJSON(const std::string& mensagem);

// Registration of the class and its methods with the REST server.
rest::ClassInfo ServicosIndustrialGetClass();

}  // namespace molvanta::industrial

#pragma once

#include "db/connection.h"
#include "niceplanet/integration_log_module.h"
#include "db/value.h"
#include "exchange/exchange.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace molvanta::niceplanet {

// HTTP method of an exchange; the member's name is the verb sent.
enum class tMetodo { POST = 0, GET = 1, PUT = 2 };

// The situation a successful exchange logs.
inline constexpr const char* situacaoExecutada = "Executada";

// The client's record of one exchange, for its integration-log entry.
struct TResultado {
    bool result = false;
    std::string jsonEnvio;
    std::string jsonRetorno;
    std::string mensagemRetorno;
    std::string situacaoIntegracao;  // "Executada", "Falha" or "Falha na Execução"
    std::string chave;
    std::string situacao;
};

// The calls that send a record: the resource (integracao_recurso) their
// log rows carry, the code their log key starts with ("PEC 77") and their
// verb.
struct SendCall {
    const char* resource;
    const char* code;
    tMetodo metodo;
};
std::span<const SendCall> sendCalls();

// The monitoring request logs under recurso::solicitacao and
// recurso::monitoramento (resource_names.h), its key the code and the
// purchase order ("OC 12").
inline constexpr const char* monitoringCode = "OC";

struct TAutenticacao {
    std::string status;  // "Autenticado" or empty
    std::string smessage;
    std::string token;  // empty: refused, smessage says why
    std::string jsonEnviado;
    std::string jsonRetorno;
};

struct TPecuarista {
    std::string idPecuarista;
    std::string status;
};

struct TPropriedade {
    std::string idPropriedade;
    TPecuarista pecuarista;
    std::string idVinculo;
    std::string status;
    std::string jsonEnvio;
    std::string jsonRetorno;
};

struct TArquivo {
    std::string idArquivo;
    std::string url;
    std::string status;
};

struct TVinculo {
    std::string idVinculo;
    std::string status;
};

struct TNFe {
    std::string idNFe;
    std::string status;
};

struct TGTA {
    std::string idGTA;
    std::string status;
};

// A monitoring request of a cattle purchase order and its result. Dates at
// their default value (30/12/1899 00:00) mean "no date".
struct TMonitoramento {
    std::string idSolicitacao;
    db::DateTime data_solicitacao;
    std::string observacoes;
    std::string parecer;
    std::string status_solicitacao;
    std::string status_solicitacao_descricao;
    db::DateTime data_conclusao;
    std::string status_compra;
    std::string status_servico;
    std::string status_monitoramento;
    std::string status_monitoramento_descricao;
    std::string smessage;
    std::string monitoramento;
    std::string bioma;
    std::string latitude;
    std::string longitude;
    std::string coordenadas_alteradas;
    std::string tipo_monitoramento;
    db::DateTime data_monitoramento;
    std::string analista;
    std::string anotacoes;
    std::string status;
    std::string latitudeDecimal;
    std::string longitudeDecimal;
    std::string id_smba;
    std::string nao_teve_comercializacao;
    db::DateTime data_cadastro_partida;
    std::string user_alteracao_partida;
    std::string blockChainHash;
    std::string analise_cartografica_complemento;
    std::string analise_cartografica_parecer;
    std::string pdf;
    // The answer held a deciding value its ERP column cannot store (smessage
    // says which): nothing of it may be written.
    bool valorNaoGravavel = false;
};

namespace detail {
struct Registration;  // what sets one registration call apart from the others
}  // namespace detail

// A registration call was done (the service answered, the record is filled)
// but its integration-log entry could not be written. Same text as the
// database's failure; carries what the call had returned, so that an
// identifier the service accepted is not lost.
// Marks in a NicePlanet exchange's stagedRows: the ERP writes already done
// when its recording is left to the book.
inline constexpr const char* trocaLogGravado = "SMGEO log";
inline constexpr const char* trocaIdGravado = "SMGEO id";

struct FalhaLogIntegracao : db::DatabaseError {
    FalhaLogIntegracao(const db::DatabaseError& causa, std::string id, std::string url = {})
        : db::DatabaseError(causa), id(std::move(id)), url(std::move(url)) {}
    std::string id;   // the record's identifier field (idPecuarista, idArquivo, ...)
    std::string url;  // TArquivo.url; empty for the other records
};

// The client of the NicePlanet cattle-supplier monitoring service ("SMGEO").
// One client serves one REST call on one thread. Every statement, the
// integration log included, runs on the connection handed to the
// constructor: the call's own "data_base" connection, opened with the
// calling session's credentials (no role statement). The client does not
// own it. Outcomes of exchanges are reported in the result records, never
// raised; database failures are raised.
class tNicePlanetAPI {
public:
    explicit tNicePlanetAPI(db::Connection& dataBase);
    virtual ~tNicePlanetAPI();
    tNicePlanetAPI(const tNicePlanetAPI&) = delete;
    tNicePlanetAPI& operator=(const tNicePlanetAPI&) = delete;

    // From now on, an inserting registration (rancher, property, link, NFe,
    // GTA) goes through the instance's book of exchanges: nothing goes out
    // when an earlier identical one holds an answer, and the answer is
    // journaled before the ERP's writes. An accepted one stays open
    // (trocaAberta) for the caller, who stores the identifier and ends it.
    void anotarTrocas() { anotarTrocas_ = true; }
    exchange::Exchange* trocaAberta() { return trocaAberta_ ? &*trocaAberta_ : nullptr; }
    db::Connection& conexao() { return *FDataBase; }
    // Recording a journaled, accepted registration: its log row, unless
    // already written, and the identifier its answer gives.
    std::string gravarRegistroAceito(const exchange::Exchange& troca, bool escreverLog);

    // A fresh token for one operation; logged under "autenticacao".
    TAutenticacao autenticacao(const std::string& chave, const std::string& prefixo);

    // Registration calls: id is the ERP identifier of the record, jsonEnvio
    // the request, jsonRetorno receives the answer text for the caller.
    TPecuarista inserirPecuarista(const std::string& idPecuarista, const std::string& jsonEnvio, std::string& jsonRetorno);
    TPecuarista alterarPecuarista(const std::string& idPecuarista, const std::string& jsonEnvio, std::string& jsonRetorno);
    TPropriedade inserirPropriedade(const std::string& idPropriedade, const std::string& jsonEnvio,
                                    std::string& jsonRetorno);
    TPropriedade alterarPropriedade(const std::string& idPropriedade, const std::string& jsonEnvio,
                                    std::string& jsonRetorno);
    TVinculo inserirVinculo(const std::string& idVinculo, const std::string& jsonEnvio, std::string& jsonRetorno);
    TVinculo alterarVinculo(const std::string& idVinculo, const std::string& jsonEnvio, std::string& jsonRetorno);
    TNFe inserirNFe(const std::string& idNFe, const std::string& jsonEnvio, std::string& jsonRetorno);
    TNFe alterarNFe(const std::string& idNFE, const std::string& jsonEnvio, std::string& jsonRetorno);
    TGTA inserirGTA(const std::string& idGTA, const std::string& jsonEnvio, std::string& jsonRetorno);
    TArquivo inserirArquivoPecuarista(const std::string& idArquivo, const std::string& jsonEnvio,
                                      std::string& jsonRetorno);
    TArquivo alterarArquivoPecuarista(const std::string& idArquivo, const std::string& jsonEnvio,
                                      std::string& jsonRetorno);
    TArquivo inserirArquivoPropriedade(const std::string& idArquivo, const std::string& jsonEnvio,
                                       std::string& jsonRetorno);
    TArquivo alterarArquivoPropriedade(const std::string& idArquivo, const std::string& jsonEnvio,
                                       std::string& jsonRetorno);

    // Lookups: online (asks the service) and offline (reads the ERP only).
    TPecuarista listarPecuarista(const std::string& cpf, const std::string& id_ordem_compra_gado);
    TPropriedade listarPropriedade(const std::string& car, const std::string& id_ordem_compra_gado,
                                   const std::string& tokenMonitoramento);
    TPecuarista listarPecuaristaOffline(const std::string& id_ordem_compra_gado,
                                        const std::string& id_propriedade_rural);
    TPropriedade listarPropriedadeOffline(const std::string& id_ordem_compra_gado,
                                          const std::string& id_propriedade_rural);

    // Files a monitoring request (idSolicitacao empty) or reads the state
    // and result of an existing one. Never raises for an outcome of the
    // service; with exibirMensagem the outcome is shown in a message box.
    TMonitoramento obterMonitoramento(const std::string& car, const std::string& unidade_origem,
                                      const std::string& id_ordem_compra_gado, const std::string& idSolicitacao,
                                      bool exibirMensagem, const std::string& prioridade,
                                      const std::string& observacao, const std::string& id_propriedade_rural);

private:
    friend struct tNicePlanetAPIPeer;  // tests look at the fields and the inner operations

    void set_host(std::int32_t IntegracaoApiID);
    bool set_servico(const std::string& recursoIntegracao);
    // The answer text; a failed exchange gives the failure answer
    // {"status":"error","message":...} and sets *failed.
    std::string comunicacaoJson(const std::string& url, const std::string& jsonEnvio, const std::string& token,
                                tMetodo metodo, bool* failed = nullptr);
    std::string comunicacaoJsonMultPart(const std::string& url, const std::string& jsonEnvio,
                                        const std::string& token, tMetodo metodo, bool* failed = nullptr);
    void criarLogIntegracao(double Recurso, const std::string& Chave, const std::string& Identificador,
                            TResultado retornoFormatado);

    template <typename Record>
    Record registrar(const detail::Registration& call, std::string Record::*idField, const std::string& id,
                     const std::string& jsonEnvio, std::string& jsonRetorno);
    std::string cpfDoPecuarista(const std::string& car, const std::string& id_ordem_compra_gado);
    void vincularPecuarista(TPropriedade& propriedade, const std::string& token,
                            const std::string& id_ordem_compra_gado);

    db::Connection* FDataBase;
    std::string FHost;
    std::string FPorta;
    std::string FUsuario;
    std::string FSenha;
    std::string FDominio;
    std::string FToken;
    std::string FServico;
    std::string FServicoHost;
    std::int32_t FServicoIdRecurso = 0;
    const db::Statement* SQLBuscaRecurso = nullptr;
    bool FResolve = false;
    bool anotarTrocas_ = false;
    std::optional<exchange::Exchange> trocaAberta_;
    std::unique_ptr<TDMMolvantaAPI> dmMolvantaAPI_;
    std::unique_ptr<db::Query> QBuscaRecurso;
};

// Position (1-based) of the last pChar in pTexto; 0 when none or when pChar
// is longer than one character.
std::int32_t RetornaUltimaPosicao(const std::string& pTexto, const std::string& pChar);
// The text up to and including its last "}"; empty without one.
std::string corrigeJSON(const std::string& json);
// "yyyy-mm-dd hh:nn:ss" as "dd/mm/yyyy hh:nn:ss"; blanks give empty.
std::string formataData(const std::string& sdata);
// {"Erro": messageError}
std::string criarJsonError(const std::string& messageError);

}  // namespace molvanta::niceplanet

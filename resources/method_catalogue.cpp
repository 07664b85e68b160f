/*
 * Builds the API description of TRecursos: the class text, three answer shapes with their JSON
 * schemas, and one note per method with its parameters.
 */
#include "resources/method_catalogue.h"

namespace molvanta::resources {

namespace {

using rest::Json;

const rest::ParamNote operacao{
    "Operacao", "I cadastra o registro e guarda o id do NicePlanet; U envia uma alteração; outro texto (i e u "
                "inclusive) nada faz e responde null.",
    {"I", "U"}};

const rest::ParamNote operacaoSoInclusao{
    "Operacao", "I cadastra o registro e guarda o id do NicePlanet; outro texto nada faz e responde null.", {"I"}};

rest::MethodNote registro(const char* method, const char* idParam, const char* idDescription, const char* summary) {
    return {method, summary, {{idParam, idDescription, {}}, operacao}};
}

}  // namespace

rest::ClassNotes recursosNotes() {
    rest::ClassNotes notes;
    notes.description =
        "Registros do ERP levados ao NicePlanet (sistema SMGEO); cada troca fica em vorteq_mat.integracao_log. "
        "Sucesso é só a resposta sem \"error\": true, sem \"Erro\" e sem \"status\": \"error\".";
    // RespostaNicePlanet accepts any object. The two failure shapes are closed: ErroNicePlanet is
    // exactly one string Erro, and FalhaTransporte is status fixed to "error" plus a string
    // message.
    notes.answers = {
        {"RespostaNicePlanet",
         "A resposta do NicePlanet como veio, em ASCII: {\"error\":false,\"insert_id\":…} ou {\"dados\":[…]} é "
         "aceite; {\"error\":true,\"message\":…} é recusa (também a da autenticação).",
         Json{{"type", "object"}}},
        {"ErroNicePlanet",
         "Falha sem resposta utilizável: registro não encontrado (pedido vazio), recurso não parametrizado, valor "
         "que o ERP não guarda, resposta ilegível. Nada foi gravado no ERP.",
         Json{{"type", "object"},
              {"required", Json::array({"Erro"})},
              {"properties", Json{{"Erro", Json{{"type", "string"}}}}},
              {"additionalProperties", false}}},
        {"FalhaTransporte",
         "O NicePlanet não respondeu com sucesso: status HTTP recusado (a linha de status), tempo esgotado, falha "
         "de conexão ou TLS. Nada foi gravado no ERP.",
         Json{{"type", "object"},
              {"required", Json::array({"status", "message"})},
              {"properties", Json{{"status", Json{{"const", "error"}}}, {"message", Json{{"type", "string"}}}}},
              {"additionalProperties", false}}},
    };
    // One note for each of the eight methods RecursosGetClass registers. GTA and
    // ResolveMonitoramento are written out in full because their parameters differ from the common
    // id-and-Operacao pair.
    notes.methods = {
        registro("Pecuarista", "PecuaristaID", "ID_PECUARISTA do pecuarista.",
                 "Cadastra (I) ou altera (U) o pecuarista no NicePlanet e guarda o id recebido."),
        registro("Propriedade", "PropriedadeID", "ID_PROPRIEDADE_RURAL da propriedade.",
                 "Cadastra (I) ou altera (U) a propriedade rural no NicePlanet e guarda o código da fazenda."),
        registro("NFe", "NFeID", "ID_NOTA_FISCAL da nota.",
                 "Cadastra (I) ou altera (U) a nota fiscal de compra de gado no NicePlanet."),
        {"GTA",
         "Cadastra (I) a guia de trânsito animal no NicePlanet e guarda o id recebido.",
         {{"GTAID", "ID_GTA da guia.", {}}, operacaoSoInclusao}},
        registro("Vinculo", "VinculoID", "ID_PROPRIEDADE_RURAL da propriedade cujo vínculo vai.",
                 "Cadastra (I) ou altera (U) o vínculo entre o pecuarista e a propriedade no NicePlanet."),
        registro("ArquivoPecuarista", "ArquivoID", "ID_PECUARISTA_DOCUMENTOS do documento.",
                 "Envia (I) ou altera (U) um documento do pecuarista no NicePlanet e guarda id e URL."),
        registro("ArquivoPropriedade", "ArquivoID", "ID_PROPRIEDADE_RURAL_DOCTOS do documento.",
                 "Envia (I) ou altera (U) um documento da propriedade rural no NicePlanet e guarda id e URL."),
        {"ResolveMonitoramento",
         "Consulta no NicePlanet a solicitação de monitoramento aberta da ordem de compra de gado e grava a resposta.",
         {{"OrdemCompraGadoID", "ID_ORDEM_COMPRA_GADO da ordem.", {}}}},
    };
    return notes;
}

}  // namespace molvanta::resources

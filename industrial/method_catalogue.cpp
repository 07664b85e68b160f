/*
 * Builds the API description of the industrial service class: a general text, the two answer
 * shapes its methods return, and one note per exposed method naming the parameters it documents.
 * The parameter notes are built once at namespace scope. Forward methods all reuse one operation
 * note that offers I, U and D as samples, and undo methods reuse another that offers D and I. Only
 * the two reclassification methods list their key and document type as well; every other note
 * documents only the operation code.
 */
#include "industrial/method_catalogue.h"

namespace molvanta::industrial {

namespace {

using rest::Json;

// The third member holds sample values; the text follows retornaMetodo, where only the first
// letter counts and G or an unknown letter gives a verb that sends nothing.
const rest::ParamNote operacao{
    "operacao",
    "Operação pela primeira letra: I = inclusão (POST), U = alteração (PUT), D = exclusão (DELETE); G e outras "
    "letras nada enviam. Vazia é recusada.",
    {"I", "U", "D"}};

// Samples are D and I; U appears only in the text, and the verb still comes from the same
// first-letter rule.
const rest::ParamNote operacaoDesfazer{
    "operacao", "Verbo do desfazer: D = exclusão (DELETE), I = inclusão (POST), U = alteração (PUT).", {"D", "I"}};

// Samples for the reclassification methods; a type outside these four is documented as sending
// nothing.
const rest::ParamNote identificador{
    "identificador",
    "Tipo do documento: NF nota de entrada, MP acerto de pecuarista, EX romaneio, OP ordem de produção; outro tipo "
    "nada envia.",
    {"NF", "MP", "EX", "OP"}};

// No samples, since the form of the key depends on the chosen identificador.
const rest::ParamNote chave{
    "chave", "Chave do documento do tipo: sequencial da nota, id do acerto, sequencial do romaneio ou id da ordem.", {}};

// Note for a forward method: of its two parameters, only the operation code is described.
rest::MethodNote forward(const char* method, const char* summary) { return {method, summary, {operacao}}; }

// Same shape as forward, but with the undo operation note.
rest::MethodNote undo(const char* method, const char* summary) { return {method, summary, {operacaoDesfazer}}; }

}  // namespace

rest::ClassNotes servicosIndustrialNotes() {
    rest::ClassNotes notes;
    notes.description =
        "Documentos da indústria enviados ao Protheus; cada troca fica em vorteq_mat.integracao_log. A resposta é a "
        "do Protheus ao último documento, null quando nada havia a enviar.";
    // ErroProtheus describes exactly the object converterMensagemParaJSON builds: errorCode and
    // errorMessage, both strings, with no other property allowed.
    notes.answers = {
        {"RespostaProtheus", "A resposta do Protheus ao último documento enviado, como veio (aceite ou recusa).",
         Json{{"type", "object"}}},
        {"ErroProtheus",
         "Nenhuma resposta utilizável do Protheus (sem endereço, conexão recusada, tempo esgotado, resposta que não "
         "é objeto JSON) ou operação que nada envia: falha, a linha fica pendente no log.",
         Json{{"type", "object"},
              {"required", Json::array({"errorCode", "errorMessage"})},
              {"properties", Json{{"errorCode", Json{{"type", "string"}}}, {"errorMessage", Json{{"type", "string"}}}}},
              {"additionalProperties", false}}},
    };
    // Twenty-five notes, the same names registered in ServicosIndustrialGetClass: fourteen forward
    // methods and eleven undo methods.
    notes.methods = {
        forward("Produto", "Envia ao Protheus os produtos preparados para o id e a operação (SS_MATA010)."),
        forward("Grupo", "Envia ao Protheus os grupos de produto preparados, pais primeiro (SS_MATA035)."),
        forward("Familia", "Envia ao Protheus as famílias de produto preparadas (SS_MATA035)."),
        forward("RecebimentoAnimais", "Envia as notas de produtor do recebimento de gado (SS_MATA140)."),
        forward("RecepcaoProduto", "Envia a nota de entrada da recepção de produto (SS_MATA140)."),
        forward("DevolucaoFisica", "Envia a nota de entrada do lote de devolução física (SS_MATA140)."),
        forward("AcertoPecuarista", "Envia as notas fiscais do acerto com o pecuarista (SS_MATA140 ou SS_MATA460)."),
        forward("Abate", "Envia a ordem de abate: notas do dia, carcaças e subprodutos (SS_ABATE)."),
        forward("Quarteio", "Envia a ordem de quarteio com as carcaças consumidas e produzidas (SS_QUARTEIO)."),
        forward("Desossa", "Envia a ordem de desossa com os cortes produzidos e requisitados (SS_DESOSSA)."),
        forward("Reprocesso", "Envia a ordem de reprocesso: produtos feitos e cortes consumidos (SS_RETRABALHO)."),
        {"Reclassificacao", "Envia as transformações de reclassificação do documento (SS_MATA261).",
         {chave, identificador, operacao}},
        forward("Inventario", "Envia a contagem de estoque do inventário (SS_MATA270)."),
        forward("RomaneioExpedicao", "Envia o romaneio de expedição com os itens expedidos (SS_ROMANLIB)."),
        undo("DesfazerRecebimentoAnimais", "Desfaz no Protheus o recebimento de gado: só os cabeçalhos das notas."),
        undo("DesfazerRecepcaoProduto", "Desfaz no Protheus a recepção de produto: só o cabeçalho da nota."),
        undo("DesfazerDevolucaoFisica", "Desfaz no Protheus a devolução física: só o cabeçalho da nota."),
        undo("DesfazerAcertoPecuarista", "Desfaz no Protheus o acerto com o pecuarista: só os cabeçalhos das notas."),
        undo("DesfazerAbate", "Desfaz no Protheus a ordem de abate: só o cabeçalho."),
        undo("DesfazerQuarteio", "Desfaz no Protheus a ordem de quarteio: só o cabeçalho."),
        undo("DesfazerDesossa", "Desfaz no Protheus a ordem de desossa: só o cabeçalho."),
        undo("DesfazerReprocesso", "Desfaz no Protheus a ordem de reprocesso: só o cabeçalho."),
        {"DesfazerReclassificacao", "Desfaz no Protheus a reclassificação do documento: só os cabeçalhos.",
         {chave, identificador, operacaoDesfazer}},
        undo("DesfazerInventario", "Desfaz no Protheus a contagem do inventário: só o cabeçalho."),
        undo("DesfazerRomaneioExpedicao", "Desfaz no Protheus o romaneio de expedição: só o cabeçalho."),
    };
    // Built anew on each call; ServicosIndustrialGetClass calls it while building the class
    // description.
    return notes;
}

}  // namespace molvanta::industrial

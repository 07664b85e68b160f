#pragma once

// The integracao_recurso names the industrial services log their exchanges
// under. Each must have its row, with a Protheus stored_procedure, or the
// exchange's log cannot be written.
namespace molvanta::db {
struct Statement;
}

namespace molvanta::industrial {

namespace recurso {
inline constexpr const char* Produto = "Produto";
inline constexpr const char* Grupo = "Grupo";
inline constexpr const char* Familia = "Familia";
inline constexpr const char* RecebimentoAnimais = "RecebimentoAnimais";
inline constexpr const char* RecepcaoProduto = "RecepcaoProduto";
inline constexpr const char* DevolucaoFisica = "DevolucaoFisica";
inline constexpr const char* AcertoPecuarista = "AcertoPecuarista";
inline constexpr const char* Abate = "Abate";
inline constexpr const char* Quarteio = "Quarteio";
inline constexpr const char* Desossa = "Desossa";
inline constexpr const char* Reclassificacao = "Reclassificacao";
inline constexpr const char* Reprocesso = "Reprocesso";
inline constexpr const char* Inventario = "Inventario";
inline constexpr const char* RomaneioExpedicao = "RomaneioExpedicao";
}  // namespace recurso

inline constexpr const char* resourceNames[] = {
    recurso::Produto,          recurso::Grupo,           recurso::Familia,         recurso::RecebimentoAnimais,
    recurso::RecepcaoProduto,  recurso::DevolucaoFisica, recurso::AcertoPecuarista, recurso::Abate,
    recurso::Quarteio,         recurso::Desossa,         recurso::Reclassificacao, recurso::Reprocesso,
    recurso::Inventario,       recurso::RomaneioExpedicao,
};

// The services' own statements for the Protheus service row and for a
// resource's row by name (:NOME_RECURSO).
const db::Statement& serviceRowStatement();
const db::Statement& resourceRowStatement();

}  // namespace molvanta::industrial

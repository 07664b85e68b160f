// Stock counts and shipping manifests.
#include "industrial/servicos_industrial.h"
#include "industrial/resource_names.h"

namespace molvanta::industrial {

rest::MethodResult TServicosIndustrial::Inventario(double idInventario, std::string operacao) {
    qInventario.close();
    qInventario.setParam("ID_INVENTARIO", idInventario);
    const DocumentOperation documento{
        .principal = qInventario,
        .cabecalhoInicio = 1,  // "Filial" is read with the count but not sent
        .cabecalhoFim = 5,
        .servico = TSProtheus::SS_MATA270,
        .recurso = recurso::Inventario,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

rest::MethodResult TServicosIndustrial::RomaneioExpedicao(double idRomaneio, std::string operacao) {
    qRomaneio.close();
    qRomaneio.setParam("SEQUENCIAL_ROMANEIO", idRomaneio);
    const DocumentOperation documento{
        .principal = qRomaneio,
        .partes = [&](Json& d) { d["SC9"] = pedidosRomaneio(idRomaneio); },
        .servico = TSProtheus::SS_ROMANLIB,
        .recurso = recurso::RomaneioExpedicao,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

// The manifest's order lines ("SC9" is sent even when empty).
Json TServicosIndustrial::pedidosRomaneio(double idRomaneio) {
    reopen(qPedido, {{"SEQUENCIAL_ROMANEIO", idRomaneio}});
    return rowsAsArray(qPedido, 0, todasAsColunas, regional_);
}

}  // namespace molvanta::industrial

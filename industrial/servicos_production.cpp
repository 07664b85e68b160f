// Slaughter, quartering and deboning documents: the order's header, its
// notes and a "Produtos" object with what was consumed and what was
// produced from it.
#include "industrial/servicos_industrial.h"
#include "industrial/resource_names.h"

namespace molvanta::industrial {

namespace {

// Columns 1-3 ("Produto", "Quantidade", "Local") of the statements whose
// column 0 only feeds the next statement down.
constexpr std::size_t produto = 1, local = 3;

// The slaughter day: the programming date without its time of day.
db::Value diaDoAbate(const db::Query& qAbate) {
    // The programming date is read from the current slaughter row. When it holds a DateTime, the
    // time fields are zeroed, so a programming at 14:30 on a given day yields that day at
    // 00:00:00.000.
    const auto& value = qAbate.fieldByName("DATA_PROGRAMACAO").value();
    auto dia = std::get_if<db::DateTime>(&value);
    // Any other variant of the value, such as a null, is returned unchanged instead of being cut
    // to a day.
    if (!dia) return value;
    return db::DateTime{dia->year, dia->month, dia->day, 0, 0, 0, 0};
}

}  // namespace

Json TServicosIndustrial::consumoAbate() {
    // The day and the company are taken once from qAbate's current row before the consumption
    // statement is reopened, so the list and every per-group apontamento below use the same pair.
    // qAbate must therefore already be positioned on the main row being sent.
    const auto dia = diaDoAbate(qAbate);
    const auto empresa = qAbate.fieldByName("CODIGO_EMPRESA").value();
    reopen(qAbateConsumo, {{"DATA_ABATE", dia}, {"CODIGO_EMPRESA", empresa}});
    // Each consumption object gets only columns produto to local (1-3). The lambda runs while
    // qAbateConsumo stands on that row, which is why it can read ID_GRUPO by name to key the
    // apontamento.
    return rowsAsArray(qAbateConsumo, produto, local, regional_, [&](Json& consumo) {
        reopen(qAbateApontamento, {{"DATA_ABATE", dia},
                                   {"CODIGO_EMPRESA", empresa},
                                   {"ID_GRUPO", qAbateConsumo.fieldByName("ID_GRUPO").value()}});
        // Only the first apontamento row is sent, as one object. Quartering and deboning send all
        // their apontamento rows as arrays.
        consumo["Apontamento"] = firstRowAsObject(qAbateApontamento, regional_);
    });
}

Json TServicosIndustrial::subprodutosAbate(double idTabelaPCP) {
    // The order id is converted once and reused for both statements; a whole value such as 1234.0
    // goes out as the integer 1234.
    const auto ordem = numeroParametro(idTabelaPCP);
    reopen(qAbateSubproduto, {{"ID_TABELA_PCP", ordem}});
    return rowsAsArray(qAbateSubproduto, produto, local, regional_, [&](Json& subproduto) {
        reopen(qAbateSubprodutoConsumo,
               {{"ID_TABELA_PCP", ordem}, {"CODIGO_PRODUTO", qAbateSubproduto.fieldByName("CODIGO_PRODUTO").value()}});
        // "Consumo" is added only when the subproduct has consumption rows, so the key is absent
        // rather than an empty array.
        if (!qAbateSubprodutoConsumo.isEmpty())
            subproduto["Consumo"] = rowsAsArray(qAbateSubprodutoConsumo, 0, todasAsColunas, regional_);
    });
}

rest::MethodResult TServicosIndustrial::Abate(double idTabelaPCP, std::string operacao) {
    qAbate.close();
    // The statement is closed before its parameter changes, so the next open uses this order
    // instead of a previous one.
    qAbate.setParam("ID_TABELA_PCP", numeroParametro(idTabelaPCP));
    // Only columns 2 to 6 of the slaughter row become header pairs.
    const DocumentOperation documento{
        .principal = qAbate,
        .cabecalhoInicio = 2,
        .cabecalhoFim = 6,
        .partes =
            [&](Json& doc) {
                // The notes are reopened for each main row with that row's day and company,
                // through the same date trimming that consumoAbate uses.
                reopen(qAbateNotas, {{"DATA_ABATE", diaDoAbate(qAbate)},
                                     {"CODIGO_EMPRESA", qAbate.fieldByName("CODIGO_EMPRESA").value()}});
                // "NotasFiscais" is left out when the day has no notes.
                if (!qAbateNotas.isEmpty()) doc["NotasFiscais"] = rowsAsArray(qAbateNotas, 0, todasAsColunas, regional_);
                Json produtos = Json::object();
                // consumoAbate has no parameter because it reads qAbate's current row directly; it
                // is only correct when called from inside partes.
                produtos["Consumo"] = consumoAbate();
                produtos["SubProduto"] = subprodutosAbate(idTabelaPCP);
                doc["Produtos"] = std::move(produtos);
            },
        .servico = TSProtheus::SS_ABATE,
        .recurso = recurso::Abate,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

Json TServicosIndustrial::consumoQuarteio(double idTabelaPCP) {
    const auto ordem = numeroParametro(idTabelaPCP);
    reopen(qQuarteioConsumo, {{"ID_TABELA_PCP", ordem}});
    return rowsAsArray(qQuarteioConsumo, produto, local, regional_, [&](Json& consumo) {
        reopen(qQuarteioApontamento, {{"ID_TABELA_PCP", ordem},
                                      {"SEQUENCIAL_PRODUTO", qQuarteioConsumo.fieldByName("SEQUENCIAL_PRODUTO").value()}});
        consumo["Apontamento"] = rowsAsArray(qQuarteioApontamento, 0, todasAsColunas, regional_);
    });
}

rest::MethodResult TServicosIndustrial::Quarteio(double idTabelaPCP, std::string operacao) {
    qQuarteio.close();
    qQuarteio.setParam("ID_TABELA_PCP", numeroParametro(idTabelaPCP));
    const DocumentOperation documento{
        .principal = qQuarteio,
        .partes =
            [&](Json& doc) {
                // Each slaughter order feeding this quartering becomes {"Abate": value}.
                // "NrOpAbate" is omitted when there are none.
                reopen(qQuarteioOPAbate, {{"ID_TABELA_PCP", numeroParametro(idTabelaPCP)}});
                Json abates = Json::array();
                for (qQuarteioOPAbate.first(); !qQuarteioOPAbate.eof(); qQuarteioOPAbate.next())
                    abates.push_back({{"Abate", documentValue(qQuarteioOPAbate.fieldByName("OP_ABATE").value(), regional_)}});
                if (!abates.empty()) doc["NrOpAbate"] = std::move(abates);
                // The quartering "Produtos" holds only "Consumo", with no subproduct list.
                doc["Produtos"] = Json{{"Consumo", consumoQuarteio(idTabelaPCP)}};
            },
        .servico = TSProtheus::SS_QUARTEIO,
        .recurso = recurso::Quarteio,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

// Deboning nests three statements: consumption rows, the apontamentos of each, and each
// apontamento's own consumption. Each level is reopened from the current row of the level above
// it.
Json TServicosIndustrial::consumoDesossa(double idTabelaPCP) {
    const auto ordem = numeroParametro(idTabelaPCP);
    reopen(qDesossaConsumo, {{"ID_TABELA_PCP", ordem}});
    return rowsAsArray(qDesossaConsumo, produto, local, regional_, [&](Json& consumo) {
        reopen(qDesossaApontamento, {{"ID_TABELA_PCP", ordem},
                                     {"SEQUENCIAL_PRODUTO", qDesossaConsumo.fieldByName("SEQUENCIAL_PRODUTO").value()}});
        // The inner lambda reads qDesossaApontamento's current row, so it depends on the outer
        // reopen having run for this consumption row first.
        consumo["Apontamento"] = rowsAsArray(qDesossaApontamento, produto, local, regional_, [&](Json& apontamento) {
            reopen(qDesossaApontamentoConsumo,
                   {{"ID_TABELA_PCP", ordem},
                    {"SEQUENCIAL_PRODUTO", qDesossaApontamento.fieldByName("SEQUENCIAL_PRODUTO").value()}});
            // As with subproducts, the nested "Consumo" appears only when there are rows.
            if (!qDesossaApontamentoConsumo.isEmpty())
                apontamento["Consumo"] = rowsAsArray(qDesossaApontamentoConsumo, 0, todasAsColunas, regional_);
        });
    });
}

rest::MethodResult TServicosIndustrial::Desossa(double idTabelaPCP, std::string operacao) {
    qDesossa.close();
    qDesossa.setParam("ID_TABELA_PCP", numeroParametro(idTabelaPCP));
    const DocumentOperation documento{
        .principal = qDesossa,
        .partes =
            [&](Json& doc) {
                reopen(qDesossaNotas, {{"ID_TABELA_PCP", numeroParametro(idTabelaPCP)}});
                // Only the first row's NOTAS value is used. With no rows "NotasFiscais" is still
                // sent, as an empty string, unlike Abate, which omits it.
                qDesossaNotas.first();
                doc["NotasFiscais"] =
                    qDesossaNotas.eof() ? std::string() : documentValue(qDesossaNotas.fieldByName("NOTAS").value(), regional_);
                doc["Produtos"] = Json{{"Consumo", consumoDesossa(idTabelaPCP)}};
            },
        .servico = TSProtheus::SS_DESOSSA,
        .recurso = recurso::Desossa,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

}  // namespace molvanta::industrial

/*
 * Helpers for the loopback test road. The constructor starts the road once every member reference
 * to its simulator, ERP and listener is bound. `call` sends an authenticated GET to the
 * TServicosIndustrial service. The query helpers read the embedded ERP through `erp.query` and
 * hand rows back as `Row` values, which look up a column by its label at each read. `stageProduto`
 * and `answer` prepare the ERP staging table and the Protheus simulator's reply before a call.
 */
#include "industrial_fixture.h"

#include "db/connection.h"

namespace molvanta::industrial::test {

namespace {

// Looks for an exact label match and takes the first one found. An absent label throws
// `out_of_range` naming it, so a mistyped label fails the test instead of reading another column.
std::size_t columnOf(const db::ResultSet& result, const std::string& label) {
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
        if (result.columns[i].label == label) return i;
    }
    throw std::out_of_range("no column " + label);
}

// `Row` holds its `ResultSet` by value, so each row carries its own copy of the whole result plus
// its index. Rows stay valid after the query's result goes out of scope.
std::vector<Row> rowsOf(const db::ResultSet& result) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < result.rows.size(); ++i) rows.push_back(Row{result, i});
    return rows;
}

}  // namespace

// Converts the column's value to text through `db::Field`, using its column description. `isNull`
// reads the same cell the same way.
std::string Row::operator[](const std::string& label) const {
    const auto column = columnOf(result, label);
    return db::Field(result.columns[column], result.rows[index][column]).asString();
}

bool Row::isNull(const std::string& label) const {
    const auto column = columnOf(result, label);
    return db::Field(result.columns[column], result.rows[index][column]).isNull();
}

IndustrialRoad::IndustrialRoad() { road.start(); }

IndustrialRoad::~IndustrialRoad() = default;

net::HttpResponse IndustrialRoad::call(const std::string& path) {
    return caller.request("GET", road.url("/api/rest/TServicosIndustrial/" + path), "",
                          {{"Authorization", sandbox::DemoErp::basicAuthorization()}});
}

// Takes only resources 101 to 114, so log rows of other resources never reach the tests. They come
// back in log-id order, so index 0 is the first exchange and `back()` is the latest.
std::vector<Row> IndustrialRoad::logRows() {
    return rowsOf(erp.query(R"SQL(
SELECT id_integracao_log, id_integracao_recurso, identificador, chave, situacao, json_envio, json_retorno,
       mensagem_retorno, resolve_integracao, id_resolve_integracao, timestamp_log
  FROM vorteq_mat.integracao_log
 WHERE id_integracao_recurso BETWEEN 101 AND 114
 ORDER BY id_integracao_log
)SQL"));
}

Row IndustrialRoad::resource(int id) {
    const auto result = erp.query(R"SQL(
SELECT ponteiro_integracao, ultima_mensagem FROM vorteq_mat.integracao_recurso WHERE id_integracao_recurso = :ID
)SQL",
                                  {{"ID", std::int64_t{id}}});
    // Exactly one row must match the id. Zero or several rows throw.
    if (result.rows.size() != 1) throw std::runtime_error("no resource row " + std::to_string(id));
    return Row{result, 0};
}

std::vector<std::string> IndustrialRoad::staged(const std::string& table) {
    // Only the exact name "PRODUTO" selects that table. Any other name reads `PROTHEUS.GRUPO`.
    const auto sql = table == "PRODUTO"
                         ? R"SQL(SELECT ID_DOCUMENTO || '/' || OPERACAO K FROM PROTHEUS.PRODUTO ORDER BY 1)SQL"
                         : R"SQL(SELECT id_documento || '/' || operacao K FROM PROTHEUS.GRUPO ORDER BY 1)SQL";
    std::vector<std::string> keys;
    for (const auto& row : rowsOf(erp.query(sql))) keys.push_back(row["K"]);
    return keys;
}

void IndustrialRoad::stageProduto(const std::string& id, const std::string& operacao, const std::string& descricao) {
    // `B1_COD` is '9' followed by the id, so id 1001 is staged with code 91001.
    erp.execute(R"SQL(
INSERT INTO PROTHEUS.PRODUTO (ID_DOCUMENTO, OPERACAO, FILIAL, B1_COD, B1_DESC, B1_TIPO, B1_UM, B1_LOCPAD, B1_GRUPO, B1_POSIPI)
VALUES (:ID, :OPERACAO, '01', '9' || :ID, :DESCRICAO, 'PA', 'KG', '01', '0401', '02013000')
)SQL",
                {{"ID", id}, {"OPERACAO", operacao}, {"DESCRICAO", descricao}});
}

void IndustrialRoad::answer(const std::string& verb, int status, const std::string& body) {
    sandbox::ScriptedAnswer scripted;
    scripted.status = status;
    scripted.body = body;
    // The "*" service makes this answer apply to every service called with that verb.
    protheus.setAnswer("*", verb, scripted);
}

}  // namespace molvanta::industrial::test

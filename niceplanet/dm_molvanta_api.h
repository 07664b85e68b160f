#pragma once

#include "db/connection.h"

#include <memory>

namespace molvanta::niceplanet {

inline constexpr db::Statement insereLogStatement{"Q_InsereLog", "tNicePlanetAPI.criarLogIntegracao", R"SQL(BEGIN
  vorteq_mat.pkg_integracao_log.inserir_log(:p_id_integracao_recurso, :p_identificador, :p_chave, :p_situacao,
                                            :p_jsonenvio, :p_jsonretorno, :p_mensagemretorno,
                                            :p_resolve_pendencia, :p_id_molvantaapi_contingencia);
END;)SQL"};

// The legacy query module: its statements address the database registered
// as "data_base". Q_InsereLog calls the integration-log procedure with nine
// parameters, bound by the caller.
class TDMMolvantaAPI {
public:
    TDMMolvantaAPI();  // on a connection of its own to "data_base"
    // On a "data_base" connection that the caller owns and keeps open longer.
    explicit TDMMolvantaAPI(db::Connection& dataBase);

private:
    std::unique_ptr<db::Connection> dataBase_;  // declared first: the queries use it

public:
    db::Query Q_InsereLog;
};

}  // namespace molvanta::niceplanet

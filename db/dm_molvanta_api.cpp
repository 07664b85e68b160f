#include "db/dm_molvanta_api.h"

#include "db/database_registry.h"

namespace molvanta::db {

namespace {

const char* const insereLog = R"SQL(BEGIN
  vorteq_mat.pkg_integracao_log.inserir_log(:p_id_integracao_recurso, :p_identificador, :p_chave, :p_situacao,
                                            :p_jsonenvio, :p_jsonretorno, :p_mensagemretorno,
                                            :p_resolve_pendencia, :p_id_molvantaapi_contingencia);
END;)SQL";

}  // namespace

TDMMolvantaAPI::TDMMolvantaAPI() : dataBase_(connectionFor("data_base")), Q_InsereLog(*dataBase_, insereLog) {}

TDMMolvantaAPI::TDMMolvantaAPI(Connection& dataBase) : Q_InsereLog(dataBase, insereLog) {}

}  // namespace molvanta::db

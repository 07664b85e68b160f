-- Integration tables: outside services, their resources and the log of
-- every exchange.
CREATE TABLE vorteq_mat.integracao_api (
  id_integracao_api           NUMBER(10) NOT NULL PRIMARY KEY,
  id_integracao_api_principal NUMBER(10),
  nome                        VARCHAR2(100) NOT NULL,
  url                         VARCHAR2(500),
  usuario                     VARCHAR2(200),
  senha                       VARCHAR2(200),
  dominio                     VARCHAR2(200)
);

CREATE TABLE vorteq_mat.integracao_recurso (
  id_integracao_recurso NUMBER(10) NOT NULL PRIMARY KEY,
  id_integracao_api     NUMBER(10) NOT NULL,
  nome_recurso          VARCHAR2(100) NOT NULL,
  stored_procedure      VARCHAR2(500),
  frequencia            NUMBER(10),
  id_job                NUMBER(10),
  ponteiro_integracao   DATE,
  ultima_mensagem       VARCHAR2(4000),
  resolve_automatico    NUMBER(1)
);

CREATE TABLE vorteq_mat.integracao_log (
  id_integracao_log           NUMBER(15) NOT NULL PRIMARY KEY,
  id_integracao_recurso       NUMBER(10),
  timestamp_log               DATE,
  identificador               VARCHAR2(500),
  chave                       VARCHAR2(500),
  situacao                    VARCHAR2(100),
  json_envio                  CLOB,
  json_retorno                CLOB,
  mensagem_retorno            CLOB,
  resolve_integracao          NUMBER(1),
  id_resolve_integracao       NUMBER(15),
  id_molvantaapi_contingencia NUMBER(15)
);

-- Every logged exchange finds its resource by name.
CREATE INDEX vorteq_mat.ix_integracao_recurso_nome ON vorteq_mat.integracao_recurso (UPPER(nome_recurso));

-- Every exchange looks for the earlier pending rows of its document.
CREATE INDEX vorteq_mat.ix_integracao_log_chave ON vorteq_mat.integracao_log (chave, id_integracao_recurso);

CREATE SEQUENCE vorteq_mat.sq_integracao_log START WITH 1 INCREMENT BY 1;

-- Purchase-order parameters: NICEPLANET_ID_API names the integracao_api row of
-- NicePlanet; NICEPLANET_CODIGO_UNIDADE is the buying unit's code at NicePlanet.
CREATE TABLE VORTEQ_PEC.PARAMETRO_ORDEM_COMPRA_GADO (
  ID_PARAMETRO_ORDEM_COMPRA_GADO NUMBER(10) NOT NULL PRIMARY KEY,
  CODIGO_EMPRESA                 NUMBER(5),
  NICEPLANET_ID_API              NUMBER(10),
  NICEPLANET_CODIGO_UNIDADE      VARCHAR2(50)
);

-- The NicePlanet client's log procedure: one integracao_log row per call.
-- (In the embedded engine a procedure body names its parameters as binds.)
CREATE OR REPLACE PROCEDURE vorteq_mat.pkg_integracao_log.inserir_log (
  p_id_integracao_recurso       IN NUMBER,
  p_identificador               IN VARCHAR2,
  p_chave                       IN VARCHAR2,
  p_situacao                    IN VARCHAR2,
  p_jsonenvio                   IN CLOB,
  p_jsonretorno                 IN CLOB,
  p_mensagemretorno             IN CLOB,
  p_resolve_pendencia           IN NUMBER,
  p_id_molvantaapi_contingencia IN NUMBER
) AS
BEGIN
  INSERT INTO vorteq_mat.integracao_log
    (id_integracao_log, id_integracao_recurso, timestamp_log, identificador, chave, situacao,
     json_envio, json_retorno, mensagem_retorno, resolve_integracao, id_molvantaapi_contingencia)
  VALUES
    (vorteq_mat.sq_integracao_log.NEXTVAL, :p_id_integracao_recurso, SYSDATE, :p_identificador, :p_chave,
     :p_situacao, :p_jsonenvio, :p_jsonretorno, :p_mensagemretorno, :p_resolve_pendencia,
     :p_id_molvantaapi_contingencia);
END;
/

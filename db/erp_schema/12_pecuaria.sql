-- Cattle purchasing: entities, ranchers, rural properties and cattle purchase
-- orders, as the NicePlanet client, the resource endpoints and the industrial
-- documents read them.
-- Integration columns hold NicePlanet's identifiers.
CREATE TABLE vorteq_ven.entidade (
  id_entidade NUMBER(10),
  nome        VARCHAR2(200),
  cpf_cnpj    VARCHAR2(20)
);

CREATE TABLE VORTEQ_PEC.PECUARISTA (
  ID_PECUARISTA NUMBER(10),
  ID_ENTIDADE   NUMBER(10),
  TIPO_PESSOA   VARCHAR2(1),
  CPF_CNPJ      VARCHAR2(20),
  ID_INTEGRACAO NUMBER
);

CREATE TABLE VORTEQ_PEC.PROPRIEDADE_RURAL (
  ID_PROPRIEDADE_RURAL      NUMBER(10),
  ID_ENTIDADE               NUMBER(10),
  NOME                      VARCHAR2(120),
  DESCRICAO                 VARCHAR2(200),
  NUMERO_CAR                VARCHAR2(100),
  CCIR                      VARCHAR2(50),
  NUMERO_MATRICULA          VARCHAR2(50),
  CEP                       VARCHAR2(10),
  INSCRICAO_PRODUTOR        VARCHAR2(50),
  CODIGO_FAZENDA_INTEGRACAO NUMBER,
  ID_INTEGRACAO_VINCULO     NUMBER,
  ID_INTEGRACAO             NUMBER
);

CREATE TABLE VORTEQ_PEC.ORDEM_COMPRA_GADO (
  ID_ORDEM_COMPRA_GADO     NUMBER(10),
  CODIGO_EMPRESA           NUMBER(5),
  ID_ENTIDADE_PROPRIETARIO NUMBER(10),
  ID_PROPRIEDADE_RURAL     NUMBER(10),
  PRIORIDADE_SOLICITACAO   VARCHAR2(20),
  NUMERO_MONITORAMENTO_TAC NUMBER,
  ID_LINHA_PRODUCAO        NUMBER(10),
  DATA_ABATE               DATE
);

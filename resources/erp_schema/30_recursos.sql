-- Records that only the NicePlanet resource endpoints read and write.

-- Postal codes and cities: the IBGE municipality code and state of a property.
CREATE TABLE VORTEQ_FIN.CEP (
  CEP           VARCHAR2(8),
  CODIGO_CIDADE NUMBER(10)
);

CREATE TABLE VORTEQ_FIN.CIDADE (
  ID_CIDADE             NUMBER(10),
  NOME                  VARCHAR2(100),
  CODIGO_MUNICIPIO_IBGE NUMBER(7),
  UF                    VARCHAR2(2)
);

-- Animal transit guides of a cattle receiving; animals counted in five age
-- bands per sex.
CREATE TABLE VORTEQ_PEC.GTA (
  ID_GTA              NUMBER(10),
  ID_RECEBIMENTO_GADO NUMBER(10),
  SERIE               VARCHAR2(5),
  NUMERO_GTA          VARCHAR2(20),
  UF                  VARCHAR2(2),
  CODIGO_ESTAB_ORIGEM VARCHAR2(30),
  DATA_EMISSAO        DATE,
  DATA_VALIDADE       DATE,
  FAIXA1_M            NUMBER(5),
  FAIXA2_M            NUMBER(5),
  FAIXA3_M            NUMBER(5),
  FAIXA4_M            NUMBER(5),
  FAIXA5_M            NUMBER(5),
  FAIXA1_F            NUMBER(5),
  FAIXA2_F            NUMBER(5),
  FAIXA3_F            NUMBER(5),
  FAIXA4_F            NUMBER(5),
  FAIXA5_F            NUMBER(5),
  ID_INTEGRACAO       NUMBER
);

-- Document files of ranchers and of rural properties; EXCLUIDO = 1 marks a
-- document deleted in the ERP.
CREATE TABLE VORTEQ_PEC.PECUARISTA_DOCUMENTOS (
  ID_PECUARISTA_DOCUMENTOS NUMBER(10),
  ID_PECUARISTA            NUMBER(10),
  ARQUIVO                  BLOB,
  NOME_ARQUIVO             VARCHAR2(255),
  RESULTADO                VARCHAR2(100),
  TIPO                     VARCHAR2(50),
  DATA_VALIDADE            DATE,
  EXCLUIDO                 NUMBER(1),
  ID_INTEGRACAO            NUMBER,
  URL_RETORNO_NICEPLANET   VARCHAR2(1000)
);

CREATE TABLE VORTEQ_PEC.PROPRIEDADE_RURAL_DOCUMENTOS (
  ID_PROPRIEDADE_RURAL_DOCTOS NUMBER(10),
  ID_PROPRIEDADE_RURAL        NUMBER(10),
  TIPO                        VARCHAR2(50),
  SUB_TIPO                    VARCHAR2(50),
  NOME_ARQUIVO                VARCHAR2(255),
  ARQUIVO                     BLOB,
  DATA_VALIDADE               DATE,
  EXCLUIDO                    NUMBER(1),
  ID_INTEGRACAO               NUMBER,
  URL_RETORNO_NICEPLANET      VARCHAR2(1000)
);

-- Monitoring requests of a cattle purchase order: open while ID_SOLICITACAO
-- is set and ID_MONITORAMENTO is empty.
CREATE TABLE VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO (
  ID_ORDEM_COMPRA_MONITORAMENTO NUMBER(10),
  ID_ORDEM_COMPRA_GADO          NUMBER(10),
  ID_SOLICITACAO                NUMBER(15),
  SITUACAO_SOLICITACAO          VARCHAR2(10),
  MENSAGEM                      VARCHAR2(4000),
  DATA_CONCLUSAO                DATE,
  ID_MONITORAMENTO              VARCHAR2(50),
  SITUACAO_MONITORAMENTO        VARCHAR2(10),
  BIOMA                         VARCHAR2(200),
  LATITUDE                      VARCHAR2(50),
  LONGITUDE                     VARCHAR2(50),
  COORDENADAS_ALTERADAS         VARCHAR2(10),
  PARECER                       VARCHAR2(4000),
  TIPO_MONITORAMENTO            VARCHAR2(100),
  DATA_MONITORAMENTO            DATE,
  ANOTACOES                     VARCHAR2(4000),
  STATUS                        VARCHAR2(100),
  LATITUDE_DECIMAL              VARCHAR2(50),
  LONGITUDE_DECIMAL             VARCHAR2(50),
  ID_SMBA                       VARCHAR2(100),
  COMERCIALIZACAO               VARCHAR2(10),
  DATA_CADASTRO_PARTIDA         DATE,
  USUARIO_ALTERACAO_PERTIDA     VARCHAR2(200),
  BLOCKCHAINHASH                VARCHAR2(500),
  ANALISE_CARTOGRAFICA_COMPL    VARCHAR2(4000),
  ANALISE_CARTOGRAFICA_PARECER  VARCHAR2(4000),
  LINK_PDF_RESULTADO            VARCHAR2(1000)
);

-- Staging rows of the master data sent to Protheus: the ERP writes one row
-- per record and operation code; a row accepted by Protheus is deleted.
CREATE TABLE PROTHEUS.PRODUTO (
  ID_DOCUMENTO VARCHAR2(40) NOT NULL,
  OPERACAO     VARCHAR2(10) NOT NULL,
  FILIAL       VARCHAR2(10),
  B1_COD       VARCHAR2(30),
  B1_DESC      VARCHAR2(120),
  B1_TIPO      VARCHAR2(2),
  B1_UM        VARCHAR2(2),
  B1_LOCPAD    VARCHAR2(4),
  B1_GRUPO     VARCHAR2(10),
  B1_POSIPI    VARCHAR2(10)
);

-- Groups and families share one table.
CREATE TABLE PROTHEUS.GRUPO (
  id_documento VARCHAR2(40) NOT NULL,
  operacao     VARCHAR2(10) NOT NULL,
  filial       VARCHAR2(10),
  bm_grupo     VARCHAR2(10),
  bm_desc      VARCHAR2(60),
  bm_xgrpai    VARCHAR2(10)
);

-- Every call reads and deletes the rows of one key.
CREATE INDEX PROTHEUS.IX_PRODUTO_DOCUMENTO ON PROTHEUS.PRODUTO (ID_DOCUMENTO, OPERACAO);
CREATE INDEX PROTHEUS.IX_GRUPO_DOCUMENTO ON PROTHEUS.GRUPO (id_documento, operacao);

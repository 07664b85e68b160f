-- The integration server's own record of the exchanges it has out: a row is
-- committed before a document goes out, follows it (sent, answered, unknown)
-- and goes in the ERP transaction that records the answer, so that no
-- instance sends a document that another one has out or has not recorded.
-- A row whose caller was told a failure stays "recorded", with the answer,
-- for [Exchange] RetryWindow, so that the caller's retry gets that answer.
-- Times are seconds since 1970 (UTC).
CREATE TABLE vorteq_mat.molvanta_exchange (
  exchange_id   VARCHAR2(36) NOT NULL PRIMARY KEY,
  service       VARCHAR2(30) NOT NULL,
  resource_name VARCHAR2(100) NOT NULL,
  method        VARCHAR2(10) NOT NULL,
  doc_key       VARCHAR2(500),
  body_hash     VARCHAR2(64) NOT NULL,
  state         VARCHAR2(10) NOT NULL,
  instance_name VARCHAR2(200) NOT NULL,
  status        NUMBER(5),
  answer        CLOB,
  repeats_id    VARCHAR2(36),
  created_at    NUMBER(15),
  updated_at    NUMBER(15),
  heartbeat_at  NUMBER(15)
);

-- Every document looks for its earlier exchanges before it goes out.
CREATE INDEX vorteq_mat.ix_molvanta_exchange_doc ON vorteq_mat.molvanta_exchange (doc_key, resource_name);

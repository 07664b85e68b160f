-- Outside services of the demo: the NicePlanet and Protheus simulators of the sandbox.
INSERT INTO vorteq_mat.integracao_api (id_integracao_api, id_integracao_api_principal, nome, url, usuario, senha, dominio)
VALUES (1, NULL, 'SMGEO', 'https://localhost:8443', 'integracao@molvanta.example', 'demo', 'molvanta');
INSERT INTO vorteq_mat.integracao_api (id_integracao_api, id_integracao_api_principal, nome, url, usuario, senha, dominio)
VALUES (2, NULL, 'PROTHEUS', 'http://localhost:8081/rest/', ' protheus ', ' demo ', NULL);

INSERT INTO VORTEQ_PEC.PARAMETRO_ORDEM_COMPRA_GADO (ID_PARAMETRO_ORDEM_COMPRA_GADO, CODIGO_EMPRESA, NICEPLANET_ID_API)
VALUES (1, 1, 1);

-- NicePlanet resources (STORED_PROCEDURE is the path after the service's URL).
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (1, 1, 'autenticacao', '/autenticacao');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (2, 1, 'pecuarista_novo', '/pecuarista');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (3, 1, 'pecuarista_editar', '/pecuarista');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (4, 1, 'propriedade_nova', '/propriedade');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (5, 1, 'propriedade_editar', '/propriedade');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (6, 1, 'vinculo_novo', '/vinculo');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (7, 1, 'vinculo_editar', '/vinculo');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (8, 1, 'nfe_nova', '/nfe');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (9, 1, 'nfe_editar', '/nfe');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (10, 1, 'gta_nova', '/gta');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (11, 1, 'pecuarista_files_novo', '/pecuarista/files');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (12, 1, 'pecuarista_files_editar', '/pecuarista/files');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (13, 1, 'propriedade_files_novo', '/propriedade/files');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (14, 1, 'propriedade_files_editar', '/propriedade/files');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (15, 1, 'pecuarista', '/pecuarista/buscar');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (16, 1, 'propriedade', '/propriedade/buscar');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (17, 1, 'vinculos', '/vinculos');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (18, 1, 'solicitacao', '/solicitacao');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (19, 1, 'solicitacao_consulta', '/solicitacao');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (20, 1, 'monitoramento', '/monitoramento');

-- Protheus resources of the industrial services.
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (101, 2, 'Produto', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (102, 2, 'Grupo', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (103, 2, 'Familia', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (104, 2, 'RecebimentoAnimais', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (105, 2, 'RecepcaoProduto', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (106, 2, 'DevolucaoFisica', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (107, 2, 'AcertoPecuarista', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (108, 2, 'Abate', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (109, 2, 'Quarteio', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (110, 2, 'Desossa', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (111, 2, 'Reclassificacao', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (112, 2, 'Reprocesso', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (113, 2, 'Inventario', 'PROTHEUS');
INSERT INTO vorteq_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (114, 2, 'RomaneioExpedicao', 'PROTHEUS');

// Document files: the stored file written to the temporary folder and
// uploaded as the part "file"; its id and URL stored.
#include "db/connection.h"
#include "tests/resources/recursos_fixture.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace molvanta::resources::test {
namespace {

// Adds two readers to the road fixture: one takes a stored file from the database and one takes
// the bytes of a local file.
class Arquivos : public RecursosRoad {
protected:
    std::string storedFile(const std::string& sql) {
        const auto result = erp.query(sql);
        // Takes the first column of the first row; at() throws when the query returns no row.
        return db::Field(result.columns.at(0), result.rows.at(0).at(0)).asString();
    }
    static std::string contents(const std::filesystem::path& file) {
        // Binary mode keeps the bytes exact for comparison with the stored BLOB.
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
};

TEST_F(Arquivos, ArquivoPecuaristaUploadsTheStoredFileAndStoresIdAndUrl) {
    // Read straight from the database, so both the local file and the upload can be compared with
    // it.
    const auto bytes = storedFile("SELECT ARQUIVO FROM VORTEQ_PEC.PECUARISTA_DOCUMENTOS WHERE ID_PECUARISTA_DOCUMENTOS = 801");
    ASSERT_TRUE(bytes.starts_with("%PDF-1.4"));
    const auto resposta = answer("ArquivoPecuarista/801/I");

    // The local name is the PD_ prefix, the document id and the stored file name.
    const auto local = tmp / "PD_801_car_jose_da_silva.pdf";
    EXPECT_EQ(contents(local), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(local.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto enviados = exchanges();
    // Exactly one request goes out, which is the upload.
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].path, "/pecuarista/files");
    const auto* arquivo = enviados[0].part("file");
    ASSERT_NE(arquivo, nullptr);
    EXPECT_EQ(arquivo->filename, "PD_801_car_jose_da_silva.pdf");
    EXPECT_EQ(arquivo->data, bytes);
    std::vector<std::pair<std::string, std::string>> campos;
    // Parts without a filename are the form fields, collected in wire order.
    for (const auto& part : enviados[0].parts)
        if (part.filename.empty()) campos.emplace_back(part.name, part.data);
    // A vector is compared, so field order matters as well as content.
    const decltype(campos) esperados{{"idPecuarista", ""}, {"resultado", "Regular"}, {"tipo", "CAR"},
                                     {"validade", "2027-06-30"}, {"idPropriedade", ""}};
    EXPECT_EQ(campos, esperados);

    const auto documento = row("SELECT ID_INTEGRACAO, URL_RETORNO_NICEPLANET FROM VORTEQ_PEC.PECUARISTA_DOCUMENTOS "
                               "WHERE ID_PECUARISTA_DOCUMENTOS = 801");
    // The stored id is the answer's dados.insert_id, compared as text.
    EXPECT_EQ(documento.at("ID_INTEGRACAO"), std::to_string(resposta["dados"]["insert_id"].get<long long>()));
    EXPECT_EQ(documento.at("URL_RETORNO_NICEPLANET"), resposta["dados"]["url"].get<std::string>());
    const auto log = logRows().back();
    EXPECT_EQ(log.at("CHAVE"), "APC 801");
    // The log records the local path under "file", not the file's bytes.
    EXPECT_EQ(log.at("JSON_ENVIO"), R"({"file":")" + local.string() +
                                        R"(", "idPecuarista":"","resultado":"Regular","tipo":"CAR",)"
                                        R"("validade":"2027-06-30","idPropriedade":""})");
}

TEST_F(Arquivos, ArquivoPropriedadeUploadsAsPRDAndStoresIdAndUrl) {
    const auto resposta = answer("ArquivoPropriedade/811/I");
    const auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].path, "/propriedade/files");
    const auto* arquivo = enviados[0].part("file");
    ASSERT_NE(arquivo, nullptr);
    // Property documents use the PRD_ prefix.
    EXPECT_EQ(arquivo->filename, "PRD_811_lar_fazenda_boa_vista.pdf");
    EXPECT_EQ(arquivo->data, contents(tmp / "PRD_811_lar_fazenda_boa_vista.pdf"));
    std::vector<std::pair<std::string, std::string>> campos;
    for (const auto& part : enviados[0].parts)
        if (part.filename.empty()) campos.emplace_back(part.name, part.data);
    const decltype(campos) esperados{{"tipo", "LAR"}, {"tipo_sub", "LICENCA"}, {"numero", "lar_fazenda_boa_vista.pdf"},
                                     {"idPropriedade", "9712"}, {"validade_lar", "2028-03-31"}};
    EXPECT_EQ(campos, esperados);
    const auto documento = row("SELECT ID_INTEGRACAO, URL_RETORNO_NICEPLANET FROM "
                               "VORTEQ_PEC.PROPRIEDADE_RURAL_DOCUMENTOS WHERE ID_PROPRIEDADE_RURAL_DOCTOS = 811");
    EXPECT_EQ(documento.at("ID_INTEGRACAO"), std::to_string(resposta["dados"]["insert_id"].get<long long>()));
    EXPECT_EQ(documento.at("URL_RETORNO_NICEPLANET"), resposta["dados"]["url"].get<std::string>());
}

// Update calls send a PUT with the ids and status as JSON and write no file, so tmp stays empty
// after both cases.
TEST_F(Arquivos, UpdatePathsSendIdAndStatusOnlyAndTouchNoFile) {
    const struct {
        std::string chamada, caminho, corpo;
    } casos[] = {
        {"ArquivoPecuarista/802/U", "/pecuarista/files",
         R"({  "idRegistro":"9802",  "idPecuarista":"9702",  "status":"0"})"},
        {"ArquivoPropriedade/812/U", "/propriedade/files",
         R"({  "idRegistro":"9812",  "idPropriedade":"9712",  "status":"1"})"},
    };
    for (const auto& caso : casos) {
        // Cleared per case so exchanges() sees only this case's request.
        niceplanet.clearRequests();
        answer(caso.chamada);
        const auto enviados = exchanges();
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(enviados[0].method, "PUT");
        EXPECT_EQ(enviados[0].path, caso.caminho);
        // Compared byte for byte, including the blanks inside the body.
        EXPECT_EQ(enviados[0].body, caso.corpo);
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(Arquivos, ADocumentWithoutContentUploadsAnEmptyFile) {
    // A NULL stored file still produces an upload, with empty content.
    erp.execute("UPDATE VORTEQ_PEC.PECUARISTA_DOCUMENTOS SET ARQUIVO = NULL WHERE ID_PECUARISTA_DOCUMENTOS = 801");
    answer("ArquivoPecuarista/801/I");
    const auto enviados = exchanges();
    const auto* arquivo = enviados.at(0).part("file");
    ASSERT_NE(arquivo, nullptr);
    EXPECT_EQ(arquivo->data, "");
    // On a regular file, is_empty means size zero.
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "PD_801_car_jose_da_silva.pdf"));
}

TEST_F(Arquivos, AStoredNameThatLeavesTheFolderWritesNothingAndUploadsNoFile) {
    // A file placed outside tmp reveals whether "../fora.pdf" would be written through.
    const auto fora = erp.folder() / "fora.pdf";
    std::ofstream(fora) << "not for upload";
    erp.execute("UPDATE VORTEQ_PEC.PECUARISTA_DOCUMENTOS SET NOME_ARQUIVO = '../fora.pdf' "
                "WHERE ID_PECUARISTA_DOCUMENTOS = 801");
    answer("ArquivoPecuarista/801/I");
    EXPECT_EQ(contents(fora), "not for upload");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    const auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    // The request still goes out, but without a file part.
    EXPECT_EQ(enviados[0].part("file"), nullptr);
    // The log row records an empty path under "file".
    EXPECT_NE(logRows().back().at("JSON_ENVIO")->find(R"({"file":"", )"), std::string::npos);
}

TEST_F(Arquivos, AnOlderFileIsReplacedByTheStoredOne) {
    // A stale file already at the target must be overwritten by the stored bytes.
    std::ofstream(tmp / "PRD_811_lar_fazenda_boa_vista.pdf") << "outdated";
    answer("ArquivoPropriedade/811/I");
    EXPECT_TRUE(contents(tmp / "PRD_811_lar_fazenda_boa_vista.pdf").starts_with("%PDF-1.4"));
    const auto enviados = exchanges();
    ASSERT_NE(enviados.at(0).part("file"), nullptr);
    EXPECT_TRUE(enviados.at(0).part("file")->data.starts_with("%PDF-1.4"));
}


// The identifier is stored on its own: a URL longer than its column is cut,
// and stays whole in the log row.
TEST_F(Arquivos, ALongUrlIsCutAndTheIdentifierIsStored) {
    const std::string url = "https://x/" + std::string(991, 'a');  // 1001 bytes
    // The scripted upload answer carries insert_id 5 and the long URL.
    script("POST", "/pecuarista/files", 200, R"({"insert_id":5,"url":")" + url + R"("})");
    answer("ArquivoPecuarista/801/I");

    EXPECT_EQ(exchanges().size(), 1u);
    const auto documento = row("SELECT ID_INTEGRACAO, URL_RETORNO_NICEPLANET FROM VORTEQ_PEC.PECUARISTA_DOCUMENTOS "
                               "WHERE ID_PECUARISTA_DOCUMENTOS = 801");
    EXPECT_EQ(documento.at("ID_INTEGRACAO"), "5");
    // 997 bytes plus "…", which takes 3 bytes in UTF-8, make 1000 bytes in all.
    EXPECT_EQ(documento.at("URL_RETORNO_NICEPLANET"), url.substr(0, 997) + "…");
    const auto log = logRows().back();
    EXPECT_EQ(log.at("SITUACAO"), "Executada");
    // The log keeps the service's answer, with the URL uncut.
    EXPECT_EQ(Json::parse(*log.at("JSON_RETORNO"))["url"], url);
}

}  // namespace
}  // namespace molvanta::resources::test

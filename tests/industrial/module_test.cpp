// The module outside a REST call: its connection takes the credentials of
// the current session.
#include "db/database_errors.h"
#include "industrial/servicos_industrial.h"
#include "rest/session.h"
#include "sandbox/demo_erp.h"

#include <gtest/gtest.h>

#include <memory>

namespace molvanta::industrial {
namespace {

class ModuleTest : public ::testing::Test {
protected:
    ModuleTest() : session_(std::make_shared<rest::Session>("test")), scope_(session_) {
        session_->put("database", sandbox::DemoErp::database);
        session_->put("username", sandbox::DemoErp::user);
        session_->put("password", sandbox::DemoErp::password);
    }
    sandbox::DemoErp erp;
    std::shared_ptr<rest::Session> session_;
    rest::CurrentSessionScope scope_;
};

TEST_F(ModuleTest, SequenceTrimsItsNameAndNamesAMissingOne) {
    TServicosIndustrial module;
    const double first = module.sequence("  vorteq_mat.sq_integracao_log ");
    EXPECT_EQ(module.sequence("vorteq_mat.sq_integracao_log"), first + 1);
    try {
        module.sequence(" vorteq_mat.nao_existe ");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Sequence vorteq_mat.nao_existe não existe!");
    }
}

TEST_F(ModuleTest, WrongPasswordFailsTheCreation) {
    session_->put("password", "errada");
    EXPECT_THROW(TServicosIndustrial{}, db::DatabaseError);
}

TEST_F(ModuleTest, ResourceOutsideProtheusIsNotLogged) {
    TServicosIndustrial module;
    module.gravaLogIntegracao("autenticacao", TMetodo::POST, 201, "1", "{}", "{}", "");
    module.gravaLogIntegracao("Reclassificacao", TMetodo::POST, 201, "1", "{}", "{}", "NF");
    const auto rows = erp.query(R"SQL(SELECT identificador FROM vorteq_mat.integracao_log)SQL");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rows.rows[0][0]), "NF INCLUSÃO");
}

}  // namespace
}  // namespace molvanta::industrial

// The module outside a REST call: its connection takes the credentials of
// the current session.
#include "db/database_errors.h"
#include "industrial/servicos_industrial.h"

#include "common/call_context.h"
#include "sandbox/demo_erp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace molvanta::industrial {
namespace {

class ModuleTest : public ::testing::Test {
protected:
    sandbox::DemoErp erp;
    // Kept as a member rather than copied into the context, because the password lambda below
    // reads it each time it is asked. This lets WrongPasswordFailsTheCreation change it before
    // building a module.
    std::string password = sandbox::DemoErp::password;
    // Members are built in declaration order, so `erp` and `password` exist before the scope
    // captures `this`. The scope stays in force for the whole test.
    CallContextScope scope_{{.database = sandbox::DemoErp::database,
                             .user = sandbox::DemoErp::user,
                             .password = [this] { return password; }}};
};

TEST_F(ModuleTest, SequenceTrimsItsNameAndNamesAMissingOne) {
    TServicosIndustrial module;
    // The padded name must reach the same sequence as the bare one: the second call has to return
    // exactly one more than this value.
    const double first = module.sequence("  vorteq_mat.sq_integracao_log ");
    EXPECT_EQ(module.sequence("vorteq_mat.sq_integracao_log"), first + 1);
    try {
        module.sequence(" vorteq_mat.nao_existe ");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The message quotes the trimmed name, not the padded text passed in.
        EXPECT_STREQ(e.what(), "Sequence vorteq_mat.nao_existe não existe!");
    }
}

// A database whose every statement fails with `failure`.
class FailingDriver : public db::Driver {
public:
    explicit FailingDriver(std::function<void()> failure) : failure_(std::move(failure)) {}
    std::unique_ptr<db::DriverConnection> connect(const std::string&, const std::string&,
                                                  const std::string&) override {
        // Each connection gets its own copy of the failure, so every session opened through this
        // driver fails the same way.
        return std::make_unique<Session>(failure_);
    }

private:
    struct Session : db::DriverConnection {
        explicit Session(std::function<void()> failure) : failure(std::move(failure)) {}
        // The comma operator runs `failure` first. It is meant to throw, and the empty result is
        // returned only if it does not.
        db::ResultSet query(const std::string&, const db::NamedParams&) override { return failure(), db::ResultSet{}; }
        long long execute(const std::string&, const db::NamedParams&) override { return failure(), 0; }
        // Transaction calls do nothing, so only statements reach the failure.
        void beginTransaction() override {}
        void commit() override {}
        void rollback() override {}
        std::function<void()> failure;
    };
    std::function<void()> failure_;
};

// Builds a failure that throws `Error` with the given message. Only the pointer is captured, so
// the text must outlive the function, as string literals do.
template <class Error>
std::function<void()> fails(const char* message) {
    return [message] { throw Error(message); };
}

// What failed reaches the caller as it is, of its own kind (a lost session
// is replaced, a time limit reported as such); only a missing sequence or a
// refused grant reads as missing.
TEST_F(ModuleTest, SequenceNamesOnlyAMissingOrRefusedSequenceAsMissing) {
    const std::string missing = "Sequence vorteq_mat.sq_integracao_log não existe!";
    struct Case {
        std::function<void()> failure;
        const std::type_info& kind;
        std::string expected;
    };
    // Only the two refusal cases expect a plain std::runtime_error carrying the missing-sequence
    // text. Every other case must arrive with its own type and text unchanged.
    const Case cases[] = {
        {fails<db::ConnectionLost>("ORA-03113: end-of-file on communication channel"), typeid(db::ConnectionLost),
         "ORA-03113: end-of-file on communication channel"},
        {fails<db::DatabaseTimeout>("[Database] QueryTimeout of 30 s passed"), typeid(db::DatabaseTimeout),
         "[Database] QueryTimeout of 30 s passed"},
        {fails<db::DatabaseError>("ORA-02289: sequence does not exist"), typeid(std::runtime_error), missing},
        {fails<db::DatabaseError>("ORA-01031: insufficient privileges"), typeid(std::runtime_error), missing},
        {fails<db::DatabaseError>("ORA-00060: deadlock detected"), typeid(db::DatabaseError),
         "ORA-00060: deadlock detected"},
    };
    for (const auto& c : cases) {
        TServicosIndustrial module;
        // Replacing the connection sends every statement of `sequence` through the failing driver
        // instead of the demo ERP.
        module.ConnectionOracle = db::Connection(std::make_shared<FailingDriver>(c.failure));
        module.ConnectionOracle.setUserName("MOLVANTA");  // a name the database could take
        try {
            module.sequence("vorteq_mat.sq_integracao_log");
            ADD_FAILURE() << c.expected << ": no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.expected);
            // typeid on a polymorphic reference yields the thrown object's dynamic type, so a
            // subclass of the expected kind would not match.
            EXPECT_EQ(typeid(e), c.kind) << c.expected;
        }
    }
}

TEST_F(ModuleTest, WrongPasswordFailsTheCreation) {
    password = "errada";
    // Building the module opens its connection, so the wrong password surfaces from the
    // constructor.
    EXPECT_THROW(TServicosIndustrial{}, db::DatabaseError);
}

TEST_F(ModuleTest, ResourceOutsideProtheusIsNotLogged) {
    TServicosIndustrial module;
    // Two exchanges go in: 'autenticacao' with an empty identifier, and 'Reclassificacao' with
    // 'NF'.
    for (const auto& [recurso, identificador] : {std::pair{"autenticacao", ""}, std::pair{"Reclassificacao", "NF"}}) {
        auto troca = exchange::Book::prepare("PROTHEUS", recurso, TMetodo::POST, "1", identificador, "{}");
        troca.status = 201;
        troca.answer = "{}";
        module.gravaLogIntegracao(troca);
    }
    const auto rows = erp.query(R"SQL(SELECT identificador FROM vorteq_mat.integracao_log)SQL");
    ASSERT_EQ(rows.rows.size(), 1u);
    // Only the reclassification row is written, its identifier extended with the action name for
    // POST.
    EXPECT_EQ(std::get<std::string>(rows.rows[0][0]), "NF INCLUSÃO");
}

}  // namespace
}  // namespace molvanta::industrial

#include "industrial/staged_rows_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace molvanta::industrial {
namespace {

using namespace std::chrono_literals;

class StagedRowsLockTest : public ::testing::Test {
protected:
    db::Query statement(db::Value id) {
        db::Query query(connection, "SELECT * FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = :ID");
        query.setParam("ID", std::move(id));
        return query;
    }
    db::Connection connection{nullptr};
};

TEST_F(StagedRowsLockTest, KeyNamesResourceStatementParametersAndCode) {
    const auto key = [&](const std::string& recurso, db::Value id, const std::string& codigo) {
        return StagedRowsLock::keyOf(recurso, statement(std::move(id)), codigo);
    };
    const auto base = key("Produto", std::string("12"), "I");
    EXPECT_EQ(base, key("Produto", std::string("12"), "I"));
    EXPECT_NE(base, key("Grupo", std::string("12"), "I"));
    EXPECT_NE(base, key("Produto", std::string("13"), "I"));
    EXPECT_NE(base, key("Produto", std::int64_t{12}, "I"));
    EXPECT_NE(base, key("Produto", std::string("12"), "IX"));
    EXPECT_NE(key("Produto", std::string("1"), "2I"), key("Produto", std::string("12"), "I"));
}

// Grupo and Familia read one staging table with other parameter names.
TEST_F(StagedRowsLockTest, MasterDataIsNamedByItsStagingTable) {
    const auto key = [&](const std::string& recurso, const std::string& parameter, const char* id) {
        db::Query query(connection, "SELECT * FROM PROTHEUS.GRUPO WHERE id_documento = :" + parameter);
        query.setParam(parameter, std::string(id));
        return StagedRowsLock::keyOf(recurso, query, "I");
    };
    EXPECT_EQ(key("Grupo", "ID_GRUPO", "3001"), key("Familia", "ID_FAMILIA", "3001"));
    EXPECT_NE(key("Grupo", "ID_GRUPO", "3001"), key("Familia", "ID_FAMILIA", "3002"));
    EXPECT_NE(key("Grupo", "ID_GRUPO", "3001"), key("Produto", "ID_GRUPO", "3001"));
    EXPECT_NE(key("Abate", "ID", "3001"), key("Desossa", "ID", "3001"));
}

TEST_F(StagedRowsLockTest, SameRowsWaitOtherRowsDoNot) {
    const auto first = statement(std::string("1001"));
    const auto other = statement(std::string("1002"));
    std::atomic<bool> entered{false};
    std::future<void> waiting;
    {
        const StagedRowsLock held("Produto", first, "I");
        const auto free = std::async(std::launch::async, [&] { StagedRowsLock("Produto", other, "I"); });
        ASSERT_EQ(free.wait_for(10s), std::future_status::ready);

        waiting = std::async(std::launch::async, [&] {
            const StagedRowsLock same("Produto", first, "I");
            entered = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(entered);
    }
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(entered);
}

}  // namespace
}  // namespace molvanta::industrial

/*
 * Checks that StagedRowsLock keys a lock on the resource, the staging statement with its typed
 * parameters, and the action code, and that it holds the lock for the life of the object. Keys
 * must differ whenever any part differs, without parts running together, except that Grupo and
 * Familia over the same staging value share one key. A second lock on the same key waits until the
 * first is destroyed, while another key proceeds at once. A wait given a deadline throws
 * StagedRowsBusy once it passes. DatabaseRowsLock's lock id must be stable and in range, and its
 * texts must explain a missing grant or a refusal.
 */
#include "industrial/staged_rows_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace molvanta::industrial {
namespace {

using namespace std::chrono_literals;

class StagedRowsLockTest : public ::testing::Test {
protected:
    // The parameter keeps its type, so the string "12" and the integer 12 give different keys.
    db::Query statement(db::Value id) {
        db::Query query(connection, db::AdHocSql("SELECT * FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = :ID"));
        query.setParam("ID", std::move(id));
        return query;
    }
    // Built over a null driver, because these tests never execute the queries themselves.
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
    // "1" with "2I" against "12" with "I" would match if the parts were simply joined, and the
    // test requires the keys to differ.
    EXPECT_NE(key("Produto", std::string("1"), "2I"), key("Produto", std::string("12"), "I"));
}

// Grupo and Familia read one staging table with other parameter names.
TEST_F(StagedRowsLockTest, MasterDataIsNamedByItsStagingTable) {
    const auto key = [&](const std::string& recurso, const std::string& parameter, const char* id) {
        db::Query query(connection, db::AdHocSql("SELECT * FROM PROTHEUS.GRUPO WHERE id_documento = :" + parameter));
        query.setParam(parameter, std::string(id));
        return StagedRowsLock::keyOf(recurso, query, "I");
    };
    EXPECT_EQ(key("Grupo", "ID_GRUPO", "3001"), key("Familia", "ID_FAMILIA", "3001"));
    EXPECT_NE(key("Grupo", "ID_GRUPO", "3001"), key("Familia", "ID_FAMILIA", "3002"));
    // Only Grupo and Familia are equated. Produto, or Abate against Desossa, over the same text
    // still give different keys.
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
        // A different id must get its lock while the first is held. The lock is taken and released
        // inside the task.
        const auto free = std::async(std::launch::async, [&] { StagedRowsLock("Produto", other, "I"); });
        ASSERT_EQ(free.wait_for(10s), std::future_status::ready);

        waiting = std::async(std::launch::async, [&] {
            const StagedRowsLock same("Produto", first, "I");
            entered = true;
        });
        // 50 ms gives the waiter time to enter if it were not blocked, so `entered` must still be
        // false.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(entered);
    }
    // Leaving the block destroys `held`, which must let the waiter through within 10 s.
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(entered);
}

TEST_F(StagedRowsLockTest, AWaitPastItsDeadlineGivesUpAndLeavesTheRowsToTheHolder) {
    const auto rows = statement(std::string("1001"));
    auto holder = std::make_unique<StagedRowsLock>("Produto", rows, "I");
    auto giveUp = std::async(std::launch::async, [&] {
        try {
            // Asks for the held rows with a deadline 50 ms away, while the holder keeps them.
            StagedRowsLock("Produto", rows, "I", std::chrono::steady_clock::now() + 50ms);
            return std::string("(entered)");
        } catch (const StagedRowsBusy& e) {
            return std::string(e.what());
        }
    });
    ASSERT_EQ(giveUp.wait_for(10s), std::future_status::ready);
    EXPECT_NE(giveUp.get().find("Tempo de espera esgotado"), std::string::npos);

    // Freeing the holder must let a new lock with a 5 s deadline succeed well inside the 10 s
    // wait.
    holder.reset();
    const auto next = std::async(std::launch::async, [&] {
        StagedRowsLock("Produto", rows, "I", std::chrono::steady_clock::now() + 5s);
    });
    EXPECT_EQ(next.wait_for(10s), std::future_status::ready);
}

// Every instance must derive the same id, inside DBMS_LOCK's user range.
TEST(DatabaseRowsLockId, IsAStableHashInTheUserLockRange) {
    EXPECT_EQ(DatabaseRowsLock::lockIdOf(""), 69346085);  // FNV-1a of nothing, folded into 2^30
    EXPECT_EQ(DatabaseRowsLock::lockIdOf("7:Produto"), DatabaseRowsLock::lockIdOf("7:Produto"));
    EXPECT_NE(DatabaseRowsLock::lockIdOf("7:Produto"), DatabaseRowsLock::lockIdOf("7:Produtp"));
    for (const char* key : {"", "a", "15:PROTHEUS.GRUPO5:S30011:I"}) {
        const auto id = DatabaseRowsLock::lockIdOf(key);
        EXPECT_GE(id, 0);
        // 1073741823 is 2^30 − 1, the top of the range checked.
        EXPECT_LE(id, 1073741823);
    }
}

TEST(DatabaseRowsLockMessages, AMissingGrantTellsTheOperatorWhatToGrant) {
    for (const char* missing : {"ORA-06550: line 1, column 7: PLS-00201: identifier 'DBMS_LOCK' must be declared",
                                "ORA-00904: \"DBMS_LOCK\".\"REQUEST\": invalid identifier"}) {
        // A missing-DBMS_LOCK error gets the grant instruction added and keeps its original text.
        // Any other error passes through unchanged.
        const auto message = DatabaseRowsLock::failure(missing);
        EXPECT_NE(message.find("GRANT EXECUTE ON SYS.DBMS_LOCK"), std::string::npos) << message;
        EXPECT_NE(message.find(missing), std::string::npos) << message;
    }
    EXPECT_EQ(DatabaseRowsLock::failure("ORA-03113: end-of-file on communication channel"),
              "ORA-03113: end-of-file on communication channel");
    // refusal() takes a result code: 2 must mention deadlock, and 1 must quote the wait as "(70
    // s)".
    EXPECT_NE(DatabaseRowsLock::refusal(2, "Produto", 70s).find("deadlock"), std::string::npos);
    EXPECT_NE(DatabaseRowsLock::refusal(1, "Produto", 70s).find("(70 s)"), std::string::npos);
}

}  // namespace
}  // namespace molvanta::industrial

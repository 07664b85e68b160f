/*
 * Gives each test a private embedded database built from the ERP schema, with or without sample
 * rows, in a temporary folder that the destructor deletes. owner() and login() each open a new
 * session on that database's file, and rowsText flattens a result into one string for equality
 * checks.
 */
#include "tests/db/demo_database.h"

#include "db/driver_config.h"
#include "db/value_text.h"

#include <atomic>
#include <unistd.h>

namespace molvanta::db::test {

DemoDatabase::DemoDatabase(bool withSample) {
    // The counter is shared by every instance, so folders stay apart within a process, and the pid
    // keeps parallel test processes apart; the third database made by process 4711 lands in
    // molvanta_db_4711_2.
    static std::atomic<int> counter{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("molvanta_db_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    createEmbeddedDatabase(folder_, name, erpSchemaFolder(), withSample, {{"ROLE_PASSWORD", std::string(rolePassword)}});
}

DemoDatabase::~DemoDatabase() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::unique_ptr<EmbeddedSession> DemoDatabase::owner() const {
    return EmbeddedSession::openAsOwner(embeddedDatabaseFile(folder_, name));
}

std::unique_ptr<EmbeddedSession> DemoDatabase::login() const {
    return EmbeddedSession::openAs(embeddedDatabaseFile(folder_, name), user, password);
}

std::string rowsText(const ResultSet& result) {
    std::string out;
    for (const auto& row : result.rows) {
        if (!out.empty()) out += ";";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += "|";
            out += std::visit(
                [](const auto& v) -> std::string {
                    using T = std::decay_t<decltype(v)>;
                    // Decimals print their stored digit string unchanged. The last branch reads
                    // .bytes, so any other alternative of the value variant must have that member
                    // or the lambda will not compile.
                    if constexpr (std::is_same_v<T, std::monostate>) return "~";
                    else if constexpr (std::is_same_v<T, std::string>) return v;
                    else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(v);
                    else if constexpr (std::is_same_v<T, double>) return plainDecimal(v);
                    else if constexpr (std::is_same_v<T, Decimal>) return v.digits;
                    else if constexpr (std::is_same_v<T, DateTime>) return canonicalDateText(v);
                    else return v.bytes;
                },
                row[i]);
        }
    }
    return out;
}

}  // namespace molvanta::db::test

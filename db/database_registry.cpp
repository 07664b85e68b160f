/*
 * Maps database names, upper-cased so that ASCII case does not matter, to before-connect handlers,
 * under one mutex. A lookup copies the handler out under the lock and builds the Connection after
 * letting it go, so registrations changed afterwards do not touch connections already made.
 */
#include "db/database_registry.h"

#include "db/database_errors.h"
#include "db/sql_tokenizer.h"

#include <map>
#include <mutex>

namespace molvanta::db {

namespace {

std::mutex registryMutex;

std::map<std::string, DatabaseSetup>& registry() {
    static std::map<std::string, DatabaseSetup> names;
    return names;
}

}  // namespace

bool registerDatabase(const std::string& name, DatabaseSetup beforeConnect) {
    std::lock_guard lock(registryMutex);
    // emplace never overwrites, so its second member is false when the name is already taken.
    return registry().emplace(toUpperAscii(name), std::move(beforeConnect)).second;
}

void unregisterDatabase(const std::string& name) {
    std::lock_guard lock(registryMutex);
    registry().erase(toUpperAscii(name));
}

std::unique_ptr<Connection> connectionFor(const std::string& name) {
    DatabaseSetup setup;
    {
        std::lock_guard lock(registryMutex);
        const auto it = registry().find(toUpperAscii(name));
        if (it == registry().end()) throw DatabaseError("Database '" + name + "' is not registered");
        // Copied, not moved, so the registration serves every later caller.
        setup = it->second;
    }
    auto connection = std::make_unique<Connection>();
    connection->beforeConnect = std::move(setup);
    return connection;
}

}  // namespace molvanta::db

#pragma once

#include "db/connection.h"

#include <functional>
#include <memory>
#include <string>

namespace molvanta::db {

// Process-wide names of databases ("data_base"). A name stands for how a
// connection is set up just before it opens; every user of the name gets a
// connection of its own, so no connection is shared between calls.
using DatabaseSetup = std::function<void(Connection&)>;

// The first registration of a name wins, as a lookup by name finds the first
// database registered under it; returns false when the name was taken.
bool registerDatabase(const std::string& name, DatabaseSetup beforeConnect);
void unregisterDatabase(const std::string& name);

// A new, unopened connection whose before-connect handler is the name's.
std::unique_ptr<Connection> connectionFor(const std::string& name);

}  // namespace molvanta::db

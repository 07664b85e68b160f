#pragma once

#include "db/embedded/statement_cache.h"

#include <string>

struct sqlite3;

// What a statement uses, for the checks against a session's revoked
// privileges (the checks themselves are EmbeddedSession's).
namespace molvanta::db {

// Notes the uses of what is prepared while it lives.
class RecordingUses {
public:
    RecordingUses(sqlite3* db, ObjectUses& uses);
    ~RecordingUses();
    RecordingUses(const RecordingUses&) = delete;
    RecordingUses& operator=(const RecordingUses&) = delete;

private:
    sqlite3* db_;
};

// The sequences a translated statement takes, by upper-case name.
void addSequenceUses(const std::string& translated, ObjectUses& uses);

}  // namespace molvanta::db

#pragma once

#include <string>

namespace molvanta::db {

// Replaces every occurrence of Srch, left to right, without searching the
// replaced text again; an empty Srch changes nothing.
std::string ReplaceStr(const std::string& S, const std::string& Srch, const std::string& Replace);

// The system's folder for temporary files with its trailing separator:
// $TMPDIR, else /tmp/. A path longer than 260 characters is refused with an
// error rather than cut, so no file ever lands in a truncated folder.
std::string getTempDir();

}  // namespace molvanta::db

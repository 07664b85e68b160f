#pragma once

#include <filesystem>
#include <string>

namespace molvanta {

// A new, empty folder under the system's temporary folder, named
// `<prefix>-XXXXXX`, that no other process or run shares.
std::filesystem::path newTempFolder(const std::string& prefix);

}  // namespace molvanta

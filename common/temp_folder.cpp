/*
 * Creates a uniquely named empty folder under the system temporary folder with mkdtemp, which
 * fills in the XXXXXX in place; on failure it throws with the system's error text.
 */
#include "common/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace molvanta {

std::filesystem::path newTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Cannot create a folder " + pattern + ": " + std::strerror(errno));
    return pattern;
}

}  // namespace molvanta

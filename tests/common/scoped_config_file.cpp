#include "tests/common/scoped_config_file.h"

#include "common/settings.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace molvanta::test {

namespace {

std::filesystem::path newFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "molvanta-config-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a folder for a test config.ini");
    return pattern;
}

}  // namespace

ScopedConfigFile::ScopedConfigFile(const std::string& text)
    : previous_(configFile()), folder_(newFolder()), path_(folder_ / "config.ini") {
    write(text);
    setConfigFile(path_);
}

ScopedConfigFile::~ScopedConfigFile() {
    setConfigFile(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void ScopedConfigFile::write(const std::string& text) const { std::ofstream(path_, std::ios::trunc) << text; }

}  // namespace molvanta::test

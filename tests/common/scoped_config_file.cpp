/*
 * Remembers the config path the process was using, writes the given text to config.ini in a new
 * temp folder, and points the settings at that file. The destructor puts the old path back and
 * removes the folder.
 */
#include "tests/common/scoped_config_file.h"

#include "common/settings.h"
#include "common/temp_folder.h"

#include <fstream>

namespace molvanta::test {

ScopedConfigFile::ScopedConfigFile(const std::string& text)
    : previous_(configFile()), folder_(newTempFolder("molvanta-config")), path_(folder_ / "config.ini") {
    write(text);
    setConfigFile(path_);
}

ScopedConfigFile::~ScopedConfigFile() {
    setConfigFile(previous_);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

void ScopedConfigFile::write(const std::string& text) const { std::ofstream(path_, std::ios::trunc) << text; }

}  // namespace molvanta::test

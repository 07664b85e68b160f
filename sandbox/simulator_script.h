#pragma once

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace molvanta::sandbox {

// The text of a script file; fails with a message naming it.
std::string readScriptFile(const std::filesystem::path& file);

// Calls line(first, rest, number) for each line of a script that is not
// blank or a "#" comment: first is its first word, rest the words after it.
void forEachScriptLine(const std::string& text,
                       const std::function<void(const std::string& first, std::istringstream& rest, int number)>& line);

// The rest of a line as an answer body, without the line's end or trailing blanks.
std::string restOfLine(std::istringstream& fields);

// The command line both simulators take: --port N, --script FILE and, for
// the HTTPS one, --tls DIR.
struct SimulatorOptions {
    int port = 0;
    std::string script;
    std::string tls;
};

// False on a word it does not know (or --tls when withTls is false).
bool parseSimulatorOptions(int argc, char** argv, SimulatorOptions& options, bool withTls);

}  // namespace molvanta::sandbox

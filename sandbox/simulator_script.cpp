/*
 * Reads the simulators' command lines and their line-based answer scripts. A script is loaded
 * whole as text and then walked line by line. Each line that holds a word and does not start with
 * "#" goes to a callback with its first word, a stream of the words after it and its line number
 * in the file. The callback then pulls the remaining words and, last, the body with restOfLine.
 */
#include "sandbox/simulator_script.h"

#include <fstream>
#include <stdexcept>

namespace molvanta::sandbox {

std::string readScriptFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("Cannot read the simulator script " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void forEachScriptLine(const std::string& text,
                       const std::function<void(const std::string& first, std::istringstream& rest, int number)>& line) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string current; std::getline(lines, current);) {
        // Counted before the skip, so reported numbers stay those of the file, with blank and
        // comment lines included.
        ++number;
        std::istringstream fields(current);
        std::string first;
        // The extraction fails on a blank or whitespace-only line, so front() is only reached on a
        // non-empty word; "#x" is skipped as well as "#".
        if (!(fields >> first) || first.front() == '#') continue;
        line(first, fields, number);
    }
}

std::string restOfLine(std::istringstream& fields) {
    std::string body;
    // std::ws drops the blanks before the body. A trailing carriage return from CRLF files and
    // trailing spaces are then removed, so "  {"a":1} \r" gives {"a":1}; tabs at the end stay.
    std::getline(fields >> std::ws, body);
    while (!body.empty() && (body.back() == '\r' || body.back() == ' ')) body.pop_back();
    return body;
}

bool parseSimulatorOptions(int argc, char** argv, SimulatorOptions& options, bool withTls) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag given as the last word has no value, fails this test and falls to the false
        // branch; a non-numeric value makes std::stoi throw.
        if (arg == "--port" && i + 1 < argc) {
            options.port = std::stoi(argv[++i]);
        } else if (arg == "--script" && i + 1 < argc) {
            options.script = argv[++i];
        } else if (withTls && arg == "--tls" && i + 1 < argc) {
            options.tls = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace molvanta::sandbox

#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace molvanta::bench {

// Reads a benchmark's "--name value" pairs; `take` returns false for a name
// it does not know.
inline void readOptions(int argc, char** argv, const std::function<bool(const std::string&, const std::string&)>& take) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + arg);
        if (!take(arg, argv[++i])) throw std::invalid_argument("unknown option " + arg);
    }
}

}  // namespace molvanta::bench

/*
 * Holds two standalone string helpers: literal substring replacement and the lookup of the
 * temporary folder.
 */
#include "db/u_vorteq.h"

#include <cstdlib>
#include <stdexcept>

namespace molvanta::db {

std::string ReplaceStr(const std::string& S, const std::string& Srch, const std::string& Replace) {
    if (Srch.empty()) return S;
    std::string result;
    std::size_t from = 0;
    // The search resumes after the inserted match: with Srch aa and Replace b, aaa gives ba.
    for (std::size_t hit; (hit = S.find(Srch, from)) != std::string::npos; from = hit + Srch.size())
        result.append(S, from, hit - from).append(Replace);
    return result.append(S, from);
}

std::string getTempDir() {
    constexpr std::size_t maxPath = 260;
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string dir = env && *env ? env : "/tmp";
    if (dir.back() != '/') dir += '/';
    if (dir.size() > maxPath)
        throw std::runtime_error("Temporary folder path longer than 260 characters: " + dir.substr(0, 40) + "...");
    return dir;
}

}  // namespace molvanta::db

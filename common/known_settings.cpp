/*
 * Holds the table of config.ini keys the server reads, with the kind and range each value must
 * have, and answers lookups over it. Each lookup walks the whole table and compares section and
 * key names with ASCII letter case ignored. When a name is not found, the closest-match helpers
 * rank every entry by case-blind Levenshtein distance. They offer the best entry only when it lies
 * within a few edits of the input.
 */
#include "common/known_settings.h"

#include "common/text.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace molvanta {

namespace {

using K = SettingKind;
// Upper bound for Whole settings that only need a lower limit.
constexpr long noLimit = std::numeric_limits<long>::max();

// Ranges are what the readers accept: a "positive" reader falls back to its
// default on zero, so zero is out of range there; a reader that takes zero
// as "none" allows it.
constexpr KnownSetting table[] = {
    {"Server", "Database", K::Text},
    {"Server", "MaxSessions", K::Whole, 1, noLimit},
    {"Server", "HeaderTimeout", K::Seconds},
    {"Server", "StopGracePeriod", K::Seconds},
    {"Server", "TrustedProxies", K::Addresses},
    {"Server", "Listen", K::Listen},
    {"Server", "SignInLockSeconds", K::Whole, 1, noLimit},
    {"Server", "SignInAttempts", K::Whole, 1, noLimit},
    {"Server", "SignInAccountBudget", K::Whole, 1, noLimit},
    {"Server", "SignInAddressAttempts", K::Whole, 1, noLimit},
    {"Database", "Engine", K::Choice, 0, 0, "odbc|embedded"},
    {"Database", "OdbcDriver", K::Text},
    {"Database", "OdbcDatabaseKey", K::Text},
    {"Database", "OdbcOptions", K::Text},
    {"Database", "DataFolder", K::Folder},
    {"Database", "RolePassword", K::Text},
    {"Database", "LoginTimeout", K::Whole, 0, noLimit},
    {"Database", "QueryTimeout", K::Whole, 0, noLimit},
    {"Database", "IdleTimeout", K::Whole, 0, noLimit},
    {"Database", "MaxConnectionsPerLogin", K::Whole, 1, noLimit},
    {"Database", "MaxConnectionAge", K::Whole, 0, noLimit},
    {"HTTP", "ConnectTimeout", K::Whole, 1, noLimit},
    {"HTTP", "ReadTimeout", K::Whole, 1, noLimit},
    {"HTTP", "ExchangeTimeout", K::Whole, 1, noLimit},
    {"HTTP", "CAFile", K::File},
    {"Industrial", "LockTimeout", K::Whole, 1, noLimit},
    {"Monitor", "OperatorRole", K::Text},
    {"Exchange", "JournalFolder", K::Folder},
    {"Exchange", "InstanceName", K::Text},
    {"Exchange", "RetryWindow", K::Whole, 1, noLimit},
    {"Exchange", "StaleAfter", K::Whole, 1, noLimit},
    {"Exchange", "JournalLimitMB", K::Whole, 1, 1048576},
    {"Operations", "AccessLog", K::Choice, 0, 0, "1|0|on|off|yes|no|true|false"},
    {"Operations", "MetricsClients", K::Addresses},
    {"Operations", "MetricsUser", K::Text},
    {"Operations", "MetricsPasswordFile", K::SecretFile},
    {"Operations", "MetricsCacheSeconds", K::Whole, 0, noLimit},
    {"Operations", "MetricsQuerySeconds", K::Whole, 1, noLimit},
    {"Regional", "DateOrder", K::Choice, 0, 0, "DMY|MDY|YMD"},
    {"Regional", "DateSeparator", K::Text},
    {"Regional", "TimeSeparator", K::Text},
    {"Regional", "Clock", K::Choice, 0, 0, "24|12"},
    {"Regional", "DecimalSeparator", K::Text},
};

// Both sides are lowered, so "server" matches "Server"; only ASCII letters fold.
bool sameName(const std::string& a, const char* b) { return toLowerAscii(a) == toLowerAscii(b); }

// A typo is a few edits away; further than that the suggestion would be noise.
bool nearEnough(std::size_t distance, std::size_t length) { return distance <= std::max<std::size_t>(2, length / 3); }

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const KnownSetting> knownSettings() { return table; }

const KnownSetting* findKnownSetting(const std::string& section, const std::string& key) {
    // A linear scan that returns the first entry whose section and key both match.
    for (const auto& s : table)
        if (sameName(section, s.section) && sameName(key, s.key)) return &s;
    return nullptr;
}

bool knownSection(const std::string& section) {
    // True when any entry's section matches, whatever its keys.
    return std::any_of(std::begin(table), std::end(table), [&](const auto& s) { return sameName(section, s.section); });
}

std::size_t editDistance(const std::string& a, const std::string& b) {
    const std::string x = toLowerAscii(a), y = toLowerAscii(b);
    // One row of the dynamic-programming table: after pass i, row[j] is the distance between the
    // first i characters of x and the first j of y.
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        // diagonal holds the previous row's row[j-1], which the substitution step needs after
        // row[j-1] has been overwritten. For "abc" against "abd", the last cell takes diagonal 0
        // plus 1 for the c/d mismatch, giving 1.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

std::string closestKnownSetting(const std::string& section, const std::string& key) {
    const KnownSetting* best = nullptr;
    std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
    for (const auto& s : table) {
        // Section and key are joined with a blank, so a misspelt section also counts. The
        // threshold, however, comes from the key's length alone: for "MaxSesions" (10 characters),
        // up to max(2, 3) = 3 edits pass.
        const std::size_t d = editDistance(section + " " + key, std::string(s.section) + " " + s.key);
        // Strict less-than keeps the earliest entry on a tie.
        if (d < bestDistance) best = &s, bestDistance = d;
    }
    if (!best || !nearEnough(bestDistance, key.size())) return {};
    // Within the same section only the key is suggested; otherwise the section is named too, as
    // "[Server] Listen".
    return sameName(section, best->section) ? std::string(best->key)
                                            : "[" + std::string(best->section) + "] " + best->key;
}

std::string closestKnownSection(const std::string& section) {
    std::string best;
    std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
    for (const auto& s : table) {
        const std::size_t d = editDistance(section, s.section);
        // Sections repeat in the table, so the first entry of an equally close section wins.
        if (d < bestDistance) best = s.section, bestDistance = d;
    }
    // An empty input has length 0 and so still allows 2 edits.
    return nearEnough(bestDistance, section.size()) ? best : std::string();
}

}  // namespace molvanta

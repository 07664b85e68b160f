/*
 * Reads config.ini and other INI files, parsing each file once and reusing the result until its
 * modification time or size changes. readSetting goes through a thread-local SettingsSnapshot when
 * one is open, otherwise through the shared cache. The typed readers parse the text it returns.
 * writeIniValue rewrites one key in place, replaces the file by rename and drops its cache entry,
 * so the next read sees the new text.
 */
#include "common/settings.h"

#include "common/text.h"

#include <Poco/Util/IniFileConfiguration.h>

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <tuple>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace molvanta {

namespace {

std::mutex configMutex;
// Empty until setConfigFile is called; guarded by configMutex.
std::filesystem::path configOverride;

// The number `text` starts with, and whether it was all of the text. With
// `blanksAndSign` read as std::stol and std::stod read it (blanks and a "+"
// before it, trailing text ignored), without the exception a missing
// setting would cost on every call.
template <typename Number>
std::optional<std::pair<Number, bool>> numberAtStart(std::string_view text, bool blanksAndSign) {
    if (blanksAndSign) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        // Only a plus is stripped. from_chars reads a minus itself, so "-5" still comes back as -5
        // for the caller to reject.
        if (text.starts_with('+')) text.remove_prefix(1);
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    // The bool is true only when every character was consumed. With blanks trimmed, "30 " is
    // whole, while "30s" gives 30 but not whole.
    return std::pair{value, end == text.data() + text.size()};
}

}  // namespace

std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text, SecondsRules rules) {
    double seconds = 0;
    bool whole = false;
    if (rules.fractions) {
        const auto read = numberAtStart<double>(text, !rules.wholeText);
        if (!read) return std::nullopt;
        std::tie(seconds, whole) = *read;
    } else {
        const auto read = numberAtStart<long>(text, !rules.wholeText);
        if (!read) return std::nullopt;
        seconds = static_cast<double>(read->first);
        whole = read->second;
    }
    if (rules.wholeText && !whole) return std::nullopt;
    // A zero counts only when it is the whole text: with zero allowed, "0" gives 0 ms but "0s"
    // gives the default.
    if (seconds == 0) {
        if (rules.zero && whole) return std::chrono::milliseconds(0);
        return std::nullopt;
    }
    // Beyond about 290 million years milliseconds no longer fit.
    if (!(seconds > 0) || seconds >= 9e15) return std::nullopt;
    // The test above also rejects NaN and negatives, since neither is greater than zero. With
    // fractions, 1.5 becomes 1500 ms, and finer fractions truncate toward zero.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::chrono::milliseconds readSeconds(const std::string& section, const std::string& key,
                                      std::chrono::milliseconds fallback, SecondsRules rules) {
    // An empty setting parses to nothing, so a missing key gives the fallback.
    return parseSeconds(readSetting(section, key, ""), rules).value_or(fallback);
}

std::filesystem::path executableDir() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without /proc/self/exe, the working folder is used instead.
    if (ec) return std::filesystem::current_path();
    return self.parent_path();
}

std::filesystem::path besideExecutable(const std::filesystem::path& path) {
    return path.is_absolute() ? path : executableDir() / path;
}

std::filesystem::path configFile() {
    std::lock_guard lock(configMutex);
    if (!configOverride.empty()) return configOverride;
    return executableDir() / "config.ini";
}

void setConfigFile(const std::filesystem::path& file) {
    std::lock_guard lock(configMutex);
    // Made absolute so that a later change of working folder does not move it.
    configOverride = std::filesystem::absolute(file);
}

long readPositiveSetting(const std::string& section, const std::string& key, long fallback) {
    const auto value = numberAtStart<long>(readSetting(section, key, ""), true);
    // Unlike readSeconds, this always takes the leading number: "10x" reads as 10.
    return value && value->first > 0 ? value->first : fallback;
}

namespace {

using IniFile = Poco::AutoPtr<Poco::Util::IniFileConfiguration>;

// Every call reads several settings, so a file is parsed again only when
// its time or size changed: an edit still reaches the next reader.
struct ParsedIni {
    std::int64_t timeNs = 0;
    std::int64_t size = 0;
    IniFile ini;
};

std::mutex iniCacheMutex;
std::map<std::filesystem::path, ParsedIni> iniCache;

IniFile parsedIni(const std::filesystem::path& file) {
    struct stat info {};  // one system call for time and size: settings are read on every call
    // stat runs before the lock, so a slow file system does not hold up other readers. A missing
    // path or a non-regular file drops any cache entry and gives a null handle, which valueOf
    // turns into the fallback.
    const bool found = ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    std::lock_guard lock(iniCacheMutex);
    if (!found) {
        iniCache.erase(file);
        return {};
    }
    const std::int64_t timeNs = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    const std::int64_t size = info.st_size;
    auto& cached = iniCache[file];
    // Times are compared to the nanosecond, so two edits of equal size are told apart as long as
    // their times differ.
    if (cached.ini.isNull() || cached.timeNs != timeNs || cached.size != size) {
        std::ifstream in(file);
        if (!in) return {};
        try {
            // The handle is reference counted, so a reader or snapshot holding the previous parse
            // keeps it alive after this replaces it.
            cached = {timeNs, size, IniFile(new Poco::Util::IniFileConfiguration(in))};
        } catch (const Poco::Exception&) {
            // A file Poco cannot parse is not cached, so every read tries it again.
            iniCache.erase(file);
            return {};
        }
    }
    return cached.ini;
}

std::string valueOf(const IniFile& ini, const std::string& section, const std::string& key,
                    const std::string& fallback) {
    return ini.isNull() ? fallback : ini->getString(section + "." + key, fallback);
}

// The snapshot of this thread's call, if one is open.
struct CallSettings {
    int depth = 0;
    IniFile ini;
};
thread_local CallSettings callSettings;

}  // namespace

SettingsSnapshot::SettingsSnapshot() {
    // Only the outermost snapshot looks at the file; inner ones just raise the depth.
    if (callSettings.depth++ == 0) callSettings.ini = parsedIni(configFile());
}

SettingsSnapshot::~SettingsSnapshot() {
    // The last one to close releases the parse, so later reads go back to the file.
    if (--callSettings.depth == 0) callSettings.ini = {};
}

std::string readSetting(const std::string& section, const std::string& key, const std::string& fallback) {
    // Under a snapshot, every key comes from the same parse. If the file was missing, that gives
    // the fallback for all keys.
    if (callSettings.depth > 0) return valueOf(callSettings.ini, section, key, fallback);
    return readIniValue(configFile(), section, key, fallback);
}

std::string readIniValue(const std::filesystem::path& file, const std::string& section,
                         const std::string& key, const std::string& fallback) {
    return valueOf(parsedIni(file), section, key, fallback);
}

void writeIniValue(const std::filesystem::path& file, const std::string& section,
                   const std::string& key, const std::string& value) {
    std::vector<std::string> lines;
    {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            // CR is dropped so that CRLF files compare as plain lines; the file is written back
            // with LF only.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    const std::string entry = key + "=" + value;
    bool inSection = false;
    // -1 means the section was not found and -2 that the key was replaced in place. Otherwise it
    // is the index just past the section's last non-blank line, where a new key goes.
    std::ptrdiff_t sectionEnd = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string t = trimmed(lines[i]);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            // Only the first matching section is searched; the next header ends it.
            if (inSection) break;
            inSection = equalsIgnoringCase(trimmed(t.substr(1, t.size() - 2)), section);
            if (inSection) sectionEnd = static_cast<std::ptrdiff_t>(i) + 1;
            continue;
        }
        if (!inSection) continue;
        const auto eq = t.find('=');
        if (eq != std::string::npos && equalsIgnoringCase(trimmed(t.substr(0, eq)), key)) {
            lines[i] = entry;
            sectionEnd = -2;
            break;
        }
        // Blank lines are not counted, so a new key goes before the gap separating this section
        // from the next. In "[A]", "x=1", "", "[B]", it lands at index 2.
        if (!t.empty()) sectionEnd = static_cast<std::ptrdiff_t>(i) + 1;
    }
    if (sectionEnd == -1) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, entry);
    }
    const auto tmp = std::filesystem::path(file).concat(".tmp");
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& line : lines) out << line << "\n";
        if (!out) throw std::runtime_error("Cannot write " + file.string());
    }
    // The rename replaces the file in one step, so a reader sees either the old text or the new,
    // never part of it.
    std::filesystem::rename(tmp, file);
    std::lock_guard lock(iniCacheMutex);
    // Dropped even though the time will usually change, in case a rewrite keeps both time and
    // size.
    iniCache.erase(file);
}

}  // namespace molvanta

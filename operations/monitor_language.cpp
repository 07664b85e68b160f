/*
 * Picks the monitor page's language from an Accept-Language header. The header is split on commas
 * into ranges, each kept as its lowercased tag and its weight, and then stably sorted by weight.
 * Each range in turn is matched first against whole tags in monitorLanguages, then by the part
 * before the first hyphen. The first language is the answer when no range matches.
 */
#include "operations/monitor_language.h"

#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace molvanta::operations {

namespace {

// Only spaces and tabs are stripped, the blanks that may surround list items and parameters.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The text before the first hyphen, or the whole tag when it has none ("en" stays "en").
std::string_view primary(std::string_view tag) { return tag.substr(0, tag.find('-')); }

// The weight of a range's parameters ("q=0.8"); a weight that cannot be read counts as refused.
double weight(std::string_view parameters) {
    // Weight 1 when no q parameter is given; the loop reads every parameter, so a later q replaces
    // an earlier one.
    double q = 1;
    while (!parameters.empty()) {
        const auto end = std::min(parameters.find(';'), parameters.size());
        const auto parameter = trimmed(parameters.substr(0, end));
        parameters.remove_prefix(std::min(end + 1, parameters.size()));
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=') continue;
        const auto value = parameter.substr(2);
        const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), q);
        // The whole value must parse and lie in [0, 1]: "q=0.5x" or "q=2" yields 0, which drops
        // the range.
        if (error != std::errc() || at != value.data() + value.size() || q < 0 || q > 1) return 0;
    }
    return q;
}

}  // namespace

std::string_view monitorLanguage(std::string_view acceptLanguage) {
    struct Range {
        std::string tag;
        double q;
    };
    std::vector<Range> ranges;
    while (!acceptLanguage.empty()) {
        const auto end = std::min(acceptLanguage.find(','), acceptLanguage.size());
        const auto item = acceptLanguage.substr(0, end);
        acceptLanguage.remove_prefix(std::min(end + 1, acceptLanguage.size()));
        const auto semicolon = std::min(item.find(';'), item.size());
        const auto tag = trimmed(item.substr(0, semicolon));
        const auto q = weight(item.substr(std::min(semicolon + 1, item.size())));
        // Ranges of weight 0 are refused, so "en;q=0" never selects en; a "*" range matches no tag
        // and only falls through.
        if (!tag.empty() && q > 0) ranges.push_back({toLowerAscii(tag), q});
    }
    // A stable sort keeps header order among equal weights: "en, pt-BR" picks en.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.q > b.q; });
    for (const auto& range : ranges) {
        for (const auto language : monitorLanguages) {
            if (toLowerAscii(language) == range.tag) return language;
        }
        // Example: "pt-PT" has no whole-tag match, but its "pt" equals the primary part of
        // "pt-BR".
        for (const auto language : monitorLanguages) {
            if (toLowerAscii(primary(language)) == primary(range.tag)) return language;
        }
    }
    return monitorLanguages.front();
}

}  // namespace molvanta::operations

/*
 * Parses Prometheus text exposition into typed samples and checks it strictly, throwing
 * std::runtime_error with the offending line quoted. The constructor splits the text into lines.
 * It sends '#' lines to readComment, which records HELP and TYPE directives, and all other lines
 * to readSample, which parses the name, labels, value and optional timestamp. A sample is tied to
 * its family through types_, so a family's TYPE must come before its samples, and familiesSeen_
 * keeps each family's lines in one run. Once every line is read, checkHistograms cross-checks
 * bucket series against _count, and type() and value() then answer queries.
 */
#include "prometheus_text.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <stdexcept>

namespace molvanta::web::test {

namespace {

// Metric names may contain colons, but label names on the next line may not; regex_match requires
// the whole string to match.
const std::regex metricName("[a-zA-Z_:][a-zA-Z0-9_:]*");
const std::regex labelName("[a-zA-Z_][a-zA-Z0-9_]*");
// Accepts an optional sign before Inf, NaN or a decimal with an optional exponent, such as
// "1.5e3", ".5" or "3.".
const std::regex floatText(R"([+-]?(Inf|NaN|(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))");

// Being noreturn lets callers use it as a one-line guard with no else branch.
[[noreturn]] void fail(const std::string& why, const std::string& line) {
    throw std::runtime_error(why + ": \"" + line + "\"");
}

double parseValue(const std::string& text, const std::string& line) {
    if (!std::regex_match(text, floatText)) fail("not a float value", line);
    // The Inf forms are mapped explicitly; everything else, NaN included, goes to std::stod, so
    // "-1e3" gives -1000.
    if (text == "+Inf" || text == "Inf") return INFINITY;
    if (text == "-Inf") return -INFINITY;
    return std::stod(text);
}

// The quoted label value starting at `at` (after the opening quote); `at`
// ends after the closing quote.
std::string labelValue(const std::string& line, std::size_t& at) {
    std::string value;
    while (at < line.size() && line[at] != '"') {
        if (line[at] == '\\') {
            // A backslash at the very end stops the loop with at == size, so the check below
            // reports an unterminated value instead of reading past the end.
            if (++at == line.size()) break;
            const char c = line[at];
            if (c == 'n') value += '\n';
            else if (c == '\\' || c == '"') value += c;
            else fail("bad escape in a label value", line);
        } else {
            value += line[at];
        }
        ++at;
    }
    if (at == line.size()) fail("unterminated label value", line);
    // Steps over the closing quote so the caller sees the ',' or '}' that follows.
    ++at;
    return value;
}

// Expects `at` on the '{'; each pass reads name=, a quoted value and then a ',' or the '}'. For
// {a="1",b="2"} two labels come back and `at` ends past the '}'.
Labels parseLabels(const std::string& line, std::size_t& at) {
    Labels labels;
    ++at;  // '{'
    while (at < line.size() && line[at] != '}') {
        const auto eq = line.find('=', at);
        if (eq == std::string::npos) fail("label without value", line);
        const auto name = line.substr(at, eq - at);
        // The name is everything from `at` up to the next '=', so a blank before '=' makes it
        // invalid.
        if (!std::regex_match(name, labelName)) fail("bad label name", line);
        at = eq + 1;
        if (at >= line.size() || line[at] != '"') fail("label value not quoted", line);
        ++at;
        // emplace reports false when the name is already present, which catches {a="1",a="2"}.
        if (!labels.emplace(name, labelValue(line, at)).second) fail("label given twice", line);
        // A comma followed directly by '}' ends the loop normally, so a trailing comma is
        // accepted.
        if (at < line.size() && line[at] == ',') ++at;
        else if (at < line.size() && line[at] != '}') fail("labels not separated by commas", line);
    }
    if (at == line.size()) fail("labels not closed", line);
    // Leaves `at` on the character after '}', which readSample requires to be a blank.
    ++at;
    return labels;
}

// Takes a copy so the caller's labels stay intact; dropping le lets all buckets of one series
// share a key.
Labels withoutLe(Labels labels) {
    labels.erase("le");
    return labels;
}

}  // namespace

Exposition::Exposition(const std::string& text) {
    // Empty text is accepted and yields no samples. The final '\n' means find below never returns
    // npos for a non-empty remainder.
    if (!text.empty() && text.back() != '\n') throw std::runtime_error("the text does not end with a line break");
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const auto line = text.substr(start, end - start);
        start = end + 1;
        // Blank lines are skipped.
        if (line.empty()) continue;
        if (line[0] == '#') readComment(line);
        else readSample(line);
    }
    // Runs after all lines, because a histogram's _count may follow its buckets.
    checkHistograms();
}

void Exposition::readComment(const std::string& line) {
    // Matches "# HELP name text" and "# TYPE name kind"; any other '#' line is a plain comment.
    static const std::regex directive(R"(# (HELP|TYPE) (\S+) ?(.*))");
    std::smatch match;
    if (!std::regex_match(line, match, directive)) return;  // a plain comment
    const std::string name = match[2];
    if (!std::regex_match(name, metricName)) fail("bad metric name", line);
    if (match[1] == "HELP") {
        // helped_ only detects repeats, since HELP text is not kept. HELP may come after samples,
        // but TYPE may not.
        if (helped_[name]) fail("HELP given twice", line);
        helped_[name] = true;
        return;
    }
    static const std::set<std::string> kinds{"counter", "gauge", "histogram", "summary", "untyped"};
    // match[3] is the rest of the line, so a trailing blank after the kind makes it unknown.
    if (!kinds.contains(match[3])) fail("unknown type", line);
    if (types_.contains(name)) fail("TYPE given twice", line);
    if (std::any_of(samples_.begin(), samples_.end(), [&](const Sample& s) { return familyOf(s.name) == name; }))
        fail("TYPE after the family's samples", line);
    // Counter families carry the suffix themselves, so their samples are named like
    // requests_total.
    if (match[3] == "counter" && !name.ends_with("_total")) fail("counter name without _total", line);
    types_[name] = match[3];
}

// An exact declared name wins. Otherwise a _bucket, _sum or _count suffix is stripped, and the
// base counts only if it is a histogram: "latency_bucket" maps to "latency" when latency is a
// histogram. An empty result means undeclared.
std::string Exposition::familyOf(const std::string& sampleName) const {
    if (types_.contains(sampleName)) return sampleName;
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
        if (!sampleName.ends_with(suffix)) continue;
        const auto base = sampleName.substr(0, sampleName.size() - std::string(suffix).size());
        if (auto it = types_.find(base); it != types_.end() && it->second == "histogram") return base;
    }
    return {};
}

void Exposition::readSample(const std::string& line) {
    // The first '{' or blank ends the metric name.
    std::size_t at = line.find_first_of("{ ");
    if (at == std::string::npos) fail("sample without value", line);
    Sample sample;
    sample.name = line.substr(0, at);
    if (!std::regex_match(sample.name, metricName)) fail("bad metric name", line);
    if (line[at] == '{') sample.labels = parseLabels(line, at);
    if (at >= line.size() || line[at] != ' ') fail("no blank before the value", line);
    // The rest splits at its first blank into value and optional timestamp. "x 2 123" gives value
    // 2, while "x 2 " fails because the empty timestamp does not match.
    const auto rest = line.substr(at + 1);
    const auto blank = rest.find(' ');
    sample.value = parseValue(rest.substr(0, blank), line);
    if (blank != std::string::npos && !std::regex_match(rest.substr(blank + 1), std::regex("-?\\d+")))
        fail("bad timestamp", line);

    const auto family = familyOf(sample.name);
    if (family.empty()) fail("sample of an undeclared family", line);
    // A change of family must be to a family not seen before, so families a, b, a fail on the
    // third line.
    if (familiesSeen_.empty() || familiesSeen_.back() != family) {
        if (std::find(familiesSeen_.begin(), familiesSeen_.end(), family) != familiesSeen_.end())
            fail("family's lines are not together", line);
        familiesSeen_.push_back(family);
    }
    // Written as !(v >= 0) so that NaN is rejected as well.
    if (types_[family] == "counter" && !(sample.value >= 0)) fail("negative counter", line);
    if (sample.name.ends_with("_bucket") && !sample.labels.contains("le")) fail("bucket without le", line);
    // A series is a name plus its whole label map, and the scan is linear over earlier samples.
    for (const auto& other : samples_) {
        if (other.name == sample.name && other.labels == sample.labels) fail("series given twice", line);
    }
    samples_.push_back(std::move(sample));
}

void Exposition::checkHistograms() const {
    for (const auto& [family, kind] : types_) {
        if (kind != "histogram") continue;
        std::map<Labels, std::vector<std::pair<double, double>>> buckets;
        for (const auto& s : samples_) {
            // at("le") cannot throw because readSample demands le on _bucket samples; a malformed
            // le throws here, naming the sample rather than the line.
            if (s.name == family + "_bucket") buckets[withoutLe(s.labels)].emplace_back(parseValue(s.labels.at("le"), s.name), s.value);
        }
        for (auto& [labels, series] : buckets) {
            // Pairs sort by le, so counts must not fall as le rises: le 0.1→3, 1→5, +Inf→5 passes,
            // while 1→5, +Inf→4 fails.
            std::sort(series.begin(), series.end());
            for (std::size_t i = 1; i < series.size(); ++i) {
                if (series[i].second < series[i - 1].second) throw std::runtime_error(family + ": buckets not cumulative");
            }
            if (series.empty() || !std::isinf(series.back().first)) throw std::runtime_error(family + ": no +Inf bucket");
            // A missing _count reads as 0, so a non-zero +Inf bucket with no _count fails.
            if (series.back().second != value(family + "_count", labels))
                throw std::runtime_error(family + ": +Inf bucket differs from _count");
        }
    }
}

// at() throws std::out_of_range for a family that was never declared.
const std::string& Exposition::type(const std::string& family) const { return types_.at(family); }

// The scan is linear, and an absent series reads as 0, so it cannot be told apart from a real 0.
double Exposition::value(const std::string& name, const Labels& labels) const {
    for (const auto& s : samples_) {
        if (s.name == name && s.labels == labels) return s.value;
    }
    return 0;
}

}  // namespace molvanta::web::test

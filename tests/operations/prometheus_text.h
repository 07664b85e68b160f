#pragma once

#include <map>
#include <string>
#include <vector>

namespace molvanta::web::test {

using Labels = std::map<std::string, std::string>;

struct Sample {
    std::string name;
    Labels labels;
    double value = 0;
};

// A strict reader of the Prometheus text format 0.0.4: every line is a
// comment, a HELP or TYPE line or a sample; a sample belongs to a declared
// family whose lines stand together; no series twice; counters end in
// _total and are never negative; histogram buckets are cumulative and
// their +Inf bucket equals _count. Throws naming the offending line.
class Exposition {
public:
    explicit Exposition(const std::string& text);

    const std::vector<Sample>& samples() const { return samples_; }
    const std::string& type(const std::string& family) const;
    // The value of one series, 0 when it is absent (counters not yet counted).
    double value(const std::string& name, const Labels& labels = {}) const;

private:
    void readComment(const std::string& line);
    void readSample(const std::string& line);
    std::string familyOf(const std::string& sampleName) const;
    void checkHistograms() const;

    std::map<std::string, std::string> types_;
    std::map<std::string, bool> helped_;
    std::vector<std::string> familiesSeen_;
    std::vector<Sample> samples_;
};

}  // namespace molvanta::web::test

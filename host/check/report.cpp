/*
 * Collects check results in the order the checks ran and renders them in one of two forms: one
 * line per check followed by a count, or a JSON document. Report::ok and Report::fail append
 * results. passed, textReport and jsonReport only read them, so both outputs list the checks in
 * the same order.
 */
#include "host/check/check.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace molvanta::host::check {

void Report::ok(std::string subject, std::string detail) {
    results_.push_back({std::move(subject), true, std::move(detail), {}});
}

void Report::fail(std::string subject, std::string detail, std::string fix) {
    results_.push_back({std::move(subject), false, std::move(detail), std::move(fix)});
}

bool Report::passed() const {
    // An empty report counts as passed, because all_of over no results is true.
    return std::all_of(results_.begin(), results_.end(), [](const CheckResult& r) { return r.ok; });
}

std::string textReport(const Report& report) {
    std::string text;
    for (const auto& r : report.results()) {
        text += r.ok ? "ok   " : "FAIL ";
        text += r.subject;
        if (!r.detail.empty()) text += ": " + r.detail;
        // ok results are stored with an empty fix, so only failures can gain the "; fix" tail.
        if (!r.fix.empty()) text += "; " + r.fix;
        text += '\n';
    }
    // The summary line: with 5 results of which 2 failed, it reads "2 of 5 checks failed."; with
    // none failed, it reads "All 5 checks passed."
    const auto failed = std::count_if(report.results().begin(), report.results().end(),
                                      [](const CheckResult& r) { return !r.ok; });
    text += failed == 0 ? "All " + std::to_string(report.results().size()) + " checks passed.\n"
                        : std::to_string(failed) + " of " + std::to_string(report.results().size()) +
                              " checks failed.\n";
    return text;
}

std::string jsonReport(const Report& report) {
    nlohmann::json checks = nlohmann::json::array();
    for (const auto& r : report.results())
        checks.push_back({{"subject", r.subject}, {"ok", r.ok}, {"detail", r.detail}, {"fix", r.fix}});
    const nlohmann::json document{{"passed", report.passed()}, {"checks", checks}};
    // Database messages may carry bytes that are not UTF-8: replaced, not fatal.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace molvanta::host::check

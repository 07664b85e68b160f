/*
 * Checks the shared helpers the simulators use to read their command lines and script files:
 * option parsing, line iteration that skips comments, and the error for an unreadable file.
 */
#include "sandbox/simulator_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using molvanta::sandbox::parseSimulatorOptions;
using molvanta::sandbox::SimulatorOptions;

namespace {

// Builds an argv like the one main receives, with a program name first. words is taken by value,
// so its strings stay alive and writable while argv points into them.
bool parse(std::vector<std::string> words, SimulatorOptions& options, bool withTls) {
    words.insert(words.begin(), "simulator");
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    return parseSimulatorOptions(static_cast<int>(argv.size()), argv.data(), options, withTls);
}

TEST(SimulatorOptions, TakeTheWordsOfTheirSimulatorOnly) {
    SimulatorOptions options;
    // With TLS allowed, port, script and tls are all taken.
    ASSERT_TRUE(parse({"--port", "8081", "--script", "a.script", "--tls", "dir"}, options, true));
    EXPECT_EQ(options.port, 8081);
    EXPECT_EQ(options.script, "a.script");
    EXPECT_EQ(options.tls, "dir");

    // Without TLS allowed, --tls is refused, as are an option missing its value, an unknown option
    // and a bare word.
    const std::vector<std::string> refused[] = {{"--tls", "dir"}, {"--port"}, {"--verbose"}, {"8081"}};
    for (const auto& words : refused) {
        SimulatorOptions plain;
        EXPECT_FALSE(parse(words, plain, false)) << words.front();
    }
}

TEST(SimulatorScript, SkipsCommentsAndBlankLinesAndCountsEveryLine) {
    std::vector<std::string> seen;
    // The callback gets the first word, the stream after it, and the line number counted over all
    // lines, so A on the fourth line reports 4 even though three lines before it were skipped.
    // restOfLine drops the surrounding spaces and the carriage return.
    molvanta::sandbox::forEachScriptLine("# head\n\n  \nA 1 rest of it  \r\n  # indented comment\nB\n",
                                         [&](const std::string& first, std::istringstream& rest, int number) {
                                             seen.push_back(std::to_string(number) + ":" + first + ":" +
                                                            molvanta::sandbox::restOfLine(rest));
                                         });
    EXPECT_EQ(seen, (std::vector<std::string>{"4:A:1 rest of it", "6:B:"}));
}

TEST(SimulatorScript, AMissingFileIsNamed) {
    // The error for a file that cannot be read must name the path that was asked for.
    try {
        molvanta::sandbox::readScriptFile("/nonexistent/answers.script");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/answers.script"), std::string::npos) << e.what();
    }
}

}  // namespace

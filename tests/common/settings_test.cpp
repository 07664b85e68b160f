/*
 * Tests the INI reader and writer directly on a temp file, and the process-wide settings functions
 * through ScopedConfigFile. It covers fallbacks for a missing file or key, a write that keeps the
 * other lines and matches section and key regardless of case, SettingsSnapshot freezing one
 * version of the file across nested scopes, and every combination of SecondsRules in parseSeconds.
 */
#include "common/settings.h"
#include "tests/common/scoped_config_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class IniFileTest : public ::testing::Test {
protected:
    // The process id keeps separate test processes from sharing a folder. TearDown removes the
    // folder whole.
    fs::path dir = fs::temp_directory_path() / ("molvanta-ini-" + std::to_string(::getpid()));
    fs::path file = dir / "config.ini";
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST_F(IniFileTest, MissingFileOrKeyGivesFallback) {
    // With no file at all, the fallback passed in comes back. With a file that lacks the key, the
    // default fallback comes back, and the next call shows that default is empty.
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database", "HOMO_LUMEIRA"), "HOMO_LUMEIRA");
    std::ofstream(file) << "[Server]\nOther=1\n";
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database"), "");
}

TEST_F(IniFileTest, WriteCreatesFileThenKeepsOtherContent) {
    // Writing to a missing file creates it with just the section and the key.
    molvanta::writeIniValue(file, "Server", "Database", "PROD");
    EXPECT_EQ(slurp(file), "[Server]\nDatabase=PROD\n");

    std::ofstream(file) << "; plant settings\n[Other]\nA=1\n[server]\nPort=9\ndatabase=OLD\n[Tail]\nB=2\n";
    // The existing [server] section and database key match regardless of case. The key line is
    // rewritten in place with the case the caller asked for, and the comment and the other
    // sections are kept as they were.
    molvanta::writeIniValue(file, "Server", "Database", "NEW");
    EXPECT_EQ(slurp(file), "; plant settings\n[Other]\nA=1\n[server]\nPort=9\nDatabase=NEW\n[Tail]\nB=2\n");
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database"), "NEW");

    // Adding a new key to the last section keeps its existing key B.
    molvanta::writeIniValue(file, "Tail", "C", "3");
    EXPECT_EQ(molvanta::readIniValue(file, "Tail", "C"), "3");
    EXPECT_EQ(molvanta::readIniValue(file, "Tail", "B"), "2");
}

TEST_F(IniFileTest, ASnapshotReadsOneVersionOfTheFileUntilItEnds) {
    const molvanta::test::ScopedConfigFile config;
    const auto& ini = config.path();
    std::ofstream(ini) << "[Server]\nDatabase=FIRST\n";
    {
        // While a snapshot lives, reads see the file as it was when the outer snapshot began. The
        // nested snapshot does not read the file again, so SECOND_NAME and MaxSessions=7 stay
        // hidden and the default of 100 comes back.
        const molvanta::SettingsSnapshot call;
        EXPECT_EQ(molvanta::readSetting("Server", "Database"), "FIRST");
        std::ofstream(ini) << "[Server]\nDatabase=SECOND_NAME\nMaxSessions=7\n";
        const molvanta::SettingsSnapshot nested;
        EXPECT_EQ(molvanta::readSetting("Server", "Database"), "FIRST");
        EXPECT_EQ(molvanta::readPositiveSetting("Server", "MaxSessions", 100), 100);
    }
    // Once both snapshots end, the next read sees the edited file.
    EXPECT_EQ(molvanta::readSetting("Server", "Database"), "SECOND_NAME");
    EXPECT_EQ(molvanta::readPositiveSetting("Server", "MaxSessions", 100), 7);
}

TEST_F(IniFileTest, AnEditReachesTheNextRead) {
    std::ofstream(file) << "[Server]\nDatabase=FIRST\n";
    // With no snapshot, each read sees the file as it is now. After the file is removed, the
    // fallback comes back.
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database"), "FIRST");
    std::ofstream(file) << "[Server]\nDatabase=SECOND_NAME\n";
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database"), "SECOND_NAME");
    fs::remove(file);
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database", "GONE"), "GONE");
}

// Every time setting reads its text here; the rules differ only in what the
// caller asks for.
TEST(ReadSeconds, TheRulesForZeroNegativesFractionsAndBadText) {
    using ms = std::chrono::milliseconds;
    using molvanta::SecondsRules;
    // With the default rules, the text is read as whole seconds the way std::stol reads it:
    // leading spaces, a sign and trailing text are accepted, and a fraction is dropped, so 1.5
    // gives 1 s. Zero, negative, empty, non-numeric and overflowing text all give nullopt.
    const SecondsRules positive{};                                // HTTP, sign-in lock, staged-rows lock
    const SecondsRules fractions{.fractions = true};              // the listener's time-outs
    const SecondsRules zero{.zero = true};                        // the metrics cache (0: off)
    // wholeText refuses any extra character: a space, a sign, a unit suffix or a decimal point.
    // Without it, " 0 " is accepted under the zero rules.
    const SecondsRules database{.zero = true, .wholeText = true};  // login, query, pool (0: the driver's own, none)
    struct Case {
        const char* text;
        SecondsRules rules;
        std::optional<ms> seconds;
    };
    // Worked case: 1.5 gives 1000 ms under the default rules and 1500 ms under fractions. Under
    // fractions, inf, nan and 1e300 are still refused, and .25s gives 250 ms.
    const Case cases[] = {
        {"30", positive, ms(30000)},
        {" +30s", positive, ms(30000)},  // as std::stol reads it
        {"1.5", positive, ms(1000)},
        {"0", positive, std::nullopt},
        {"-5", positive, std::nullopt},
        {"", positive, std::nullopt},
        {"soon", positive, std::nullopt},
        {"99999999999999999999", positive, std::nullopt},
        {"1.5", fractions, ms(1500)},
        {".25s", fractions, ms(250)},
        {"0", fractions, std::nullopt},
        {"-0.5", fractions, std::nullopt},
        {"inf", fractions, std::nullopt},
        {"nan", fractions, std::nullopt},
        {"1e300", fractions, std::nullopt},
        {"0", zero, ms(0)},
        {" 0 ", zero, ms(0)},
        {"0s", zero, std::nullopt},
        {"7", zero, ms(7000)},
        {"0", database, ms(0)},
        {"12", database, ms(12000)},
        {"12s", database, std::nullopt},
        {" 12", database, std::nullopt},
        {"+12", database, std::nullopt},
        {"1.5", database, std::nullopt},
        {"-1", database, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(molvanta::parseSeconds(c.text, c.rules), c.seconds)
            << "\"" << c.text << "\" fractions=" << c.rules.fractions << " zero=" << c.rules.zero
            << " wholeText=" << c.rules.wholeText;
    }
}

TEST_F(IniFileTest, ReadSecondsGivesTheDefaultForAMissingOrRefusedSetting) {
    const molvanta::test::ScopedConfigFile config;
    const auto& ini = config.path();
    std::ofstream(ini) << "[Server]\nHeaderTimeout=2.5\nStopGracePeriod=-1\n";
    const molvanta::SecondsRules fractions{.fractions = true};
    // Under fractions, 2.5 gives 2500 ms. The value -1 is refused, so the 10 s default comes back,
    // just as the 3 s default does for a missing key.
    EXPECT_EQ(molvanta::readSeconds("Server", "HeaderTimeout", std::chrono::seconds(5), fractions),
              std::chrono::milliseconds(2500));
    EXPECT_EQ(molvanta::readSeconds("Server", "StopGracePeriod", std::chrono::seconds(10), fractions),
              std::chrono::seconds(10));
    EXPECT_EQ(molvanta::readSeconds("Server", "Missing", std::chrono::seconds(3)), std::chrono::seconds(3));
}

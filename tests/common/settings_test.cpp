#include "common/settings.h"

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
    fs::path dir = fs::temp_directory_path() / ("molvanta-ini-" + std::to_string(::getpid()));
    fs::path file = dir / "config.ini";
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST_F(IniFileTest, MissingFileOrKeyGivesFallback) {
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database", "HOMO_LUMEIRA"), "HOMO_LUMEIRA");
    std::ofstream(file) << "[Server]\nOther=1\n";
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database"), "");
}

TEST_F(IniFileTest, WriteCreatesFileThenKeepsOtherContent) {
    molvanta::writeIniValue(file, "Server", "Database", "PROD");
    EXPECT_EQ(slurp(file), "[Server]\nDatabase=PROD\n");

    std::ofstream(file) << "; plant settings\n[Other]\nA=1\n[server]\nPort=9\ndatabase=OLD\n[Tail]\nB=2\n";
    molvanta::writeIniValue(file, "Server", "Database", "NEW");
    EXPECT_EQ(slurp(file), "; plant settings\n[Other]\nA=1\n[server]\nPort=9\nDatabase=NEW\n[Tail]\nB=2\n");
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database"), "NEW");

    molvanta::writeIniValue(file, "Tail", "C", "3");
    EXPECT_EQ(molvanta::readIniValue(file, "Tail", "C"), "3");
    EXPECT_EQ(molvanta::readIniValue(file, "Tail", "B"), "2");
}

TEST_F(IniFileTest, ASnapshotReadsOneVersionOfTheFileUntilItEnds) {
    molvanta::setConfigFile(file);
    std::ofstream(file) << "[Server]\nDatabase=FIRST\n";
    {
        const molvanta::SettingsSnapshot call;
        EXPECT_EQ(molvanta::readSetting("Server", "Database"), "FIRST");
        std::ofstream(file) << "[Server]\nDatabase=SECOND_NAME\nMaxSessions=7\n";
        const molvanta::SettingsSnapshot nested;
        EXPECT_EQ(molvanta::readSetting("Server", "Database"), "FIRST");
        EXPECT_EQ(molvanta::readPositiveSetting("Server", "MaxSessions", 100), 100);
    }
    EXPECT_EQ(molvanta::readSetting("Server", "Database"), "SECOND_NAME");
    EXPECT_EQ(molvanta::readPositiveSetting("Server", "MaxSessions", 100), 7);
}

TEST_F(IniFileTest, AnEditReachesTheNextRead) {
    std::ofstream(file) << "[Server]\nDatabase=FIRST\n";
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database"), "FIRST");
    std::ofstream(file) << "[Server]\nDatabase=SECOND_NAME\n";
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database"), "SECOND_NAME");
    fs::remove(file);
    EXPECT_EQ(molvanta::readIniValue(file, "Server", "Database", "GONE"), "GONE");
}

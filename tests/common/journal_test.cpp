// Priorities of the server's lines on the journal.
#include "common/journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace molvanta::test {
namespace {

// A stream standing in for stdout or stderr, and what it received.
class Stream : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(file_, nullptr); }
    void TearDown() override {
        std::fclose(file_);
        ::unsetenv("JOURNAL_STREAM");
    }

    std::string written() {
        std::rewind(file_);
        std::string text;
        for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }
    std::string identity() {
        struct stat status {};
        ::fstat(::fileno(file_), &status);
        return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    }

    std::FILE* file_ = std::tmpfile();
};

TEST_F(Stream, OnTheJournalEachLineCarriesItsPriority) {
    ::setenv("JOURNAL_STREAM", identity().c_str(), 1);
    logLine(file_, LogPriority::Error, "metrics: cannot read");
    logLine(file_, LogPriority::Warning, "sign-in: held back");
    logLine(file_, LogPriority::Info, "GET /health 200");
    EXPECT_EQ(written(), "<3>metrics: cannot read\n<4>sign-in: held back\n<6>GET /health 200\n");
}

// A terminal, a file or a pipe gets the lines as they are, also when the
// journal named another stream (the server's stdout piped elsewhere).
TEST_F(Stream, ElsewhereTheLineIsWrittenAsItIs) {
    for (const char* journal : {static_cast<const char*>(nullptr), "1:2"}) {
        if (journal) ::setenv("JOURNAL_STREAM", journal, 1);
        logLine(file_, LogPriority::Error, "plain");
    }
    EXPECT_EQ(written(), "plain\nplain\n");
}

}  // namespace
}  // namespace molvanta::test

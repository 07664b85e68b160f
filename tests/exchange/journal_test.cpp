// The journal of exchanges across reopening (a restart), a torn last line,
// compaction and its bound; the ids and verbs an exchange carries.
#include "exchange/exchange.h"
#include "exchange/journal.h"

#include "common/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace molvanta::exchange {
namespace {

// Builds a POST exchange for the Abate resource with a fresh id, the hash of its body, and one
// staged row named after the key. Tests change only the key and, for size, the body.
Exchange document(const std::string& key, const std::string& body = R"({"idDocumento":"1"})") {
    Exchange e;
    e.id = newExchangeId();
    e.service = "PROTHEUS";
    e.resource = "Abate";
    e.verb = Verb::POST;
    e.key = key;
    e.body = body;
    e.bodyHash = hashOf(body);
    e.stagedRows = {"PROTHEUS.PRODUTO " + key + "/I"};
    return e;
}

// Each test gets its own temporary folder, removed in the destructor. text() reads the whole
// journal file back so a test can check what reopening left in it.
class JournalTest : public ::testing::Test {
protected:
    std::filesystem::path folder = newTempFolder("journal");
    std::filesystem::path file = folder / "exchanges.journal";
    ~JournalTest() override { std::filesystem::remove_all(folder); }

    std::string text() const {
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

// Each of 200 ids must be 36 characters long, with the version digit 7 at index 14 and a variant
// character 8, 9, a or b at index 19. Each id must compare greater than the one before it as a
// string, and none may repeat.
TEST(ExchangeValue, IdsAreUuidV7SortedByTimeAndUnique) {
    std::set<std::string> ids;
    std::string previous;
    for (int i = 0; i < 200; ++i) {
        const auto id = newExchangeId();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '7') << id;
        EXPECT_TRUE(id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b') << id;
        EXPECT_GT(id, previous);
        previous = id;
        EXPECT_TRUE(ids.insert(id).second);
    }
}

TEST(ExchangeValue, VerbsKeepTheirLabelLetterAndOperationCode) {
    struct Case { const char* code; Verb verb; const char* label; const char* letter; };
    // Operation codes "I" and "IX" both map to POST. A lowercase "i" or an empty code falls
    // through to PATCH, whose letter is "P". Every label must map back to its verb.
    for (const auto& c : {Case{"I", Verb::POST, "INCLUSÃO", "I"}, Case{"IX", Verb::POST, "INCLUSÃO", "I"},
                          Case{"U", Verb::PUT, "ALTERAÇÃO", "U"}, Case{"G", Verb::GET, "CONSULTA", "G"},
                          Case{"D", Verb::DELETE, "EXCLUSÃO", "D"}, Case{"i", Verb::PATCH, "PATCH", "P"},
                          Case{"", Verb::PATCH, "PATCH", "P"}}) {
        EXPECT_EQ(verbOfOperation(c.code), c.verb) << c.code;
        EXPECT_STREQ(verbLabel(c.verb), c.label);
        EXPECT_STREQ(verbLetter(c.verb), c.letter);
        EXPECT_EQ(verbOfLabel(c.label), c.verb);
    }
    // verbOfLabel matches case-sensitively, so the lowercase form of a known label yields no verb.
    EXPECT_FALSE(verbOfLabel("inclusão"));
}

TEST_F(JournalTest, WhatWasAnsweredAndNotRecordedSurvivesAReopen) {
    auto answered = document("10");
    auto recorded = document("11");
    auto outstanding = document("12");
    {
        Journal journal(file);
        for (auto* e : {&answered, &recorded, &outstanding}) journal.sent(*e);
        answered.status = recorded.status = 201;
        // The escaped newline in the answer checks that one entry per line still holds when the
        // payload itself contains a line break.
        answered.answer = R"({"ok":"sim","quebra":"linha\nnova"})";
        journal.answered(answered);
        journal.answered(recorded);
        // Only the recorded exchange is closed. The answered one and the outstanding one must come
        // back open after reopening, in the order they were sent.
        journal.recorded(recorded.id);
    }
    Journal again(file);
    const auto open = again.open();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].id, answered.id);
    EXPECT_EQ(open[0].state, State::Answered);
    EXPECT_EQ(open[0].status, 201);
    EXPECT_EQ(open[0].answer, answered.answer);
    EXPECT_EQ(open[0].body, answered.body);
    EXPECT_EQ(open[0].stagedRows, answered.stagedRows);
    EXPECT_EQ(open[1].id, outstanding.id);
    EXPECT_EQ(open[1].state, State::Sent);
    // Reopening compacts: the recorded exchange is gone from the file.
    EXPECT_EQ(text().find(recorded.id), std::string::npos);
    EXPECT_TRUE(again.damagedLines().empty());
}

TEST_F(JournalTest, ATornLastLineIsSkippedAndReported) {
    auto whole = document("20");
    {
        Journal journal(file);
        journal.sent(whole);
        whole.status = 201;
        whole.answer = "{}";
        journal.answered(whole);
    }
    {
        std::ofstream torn(file, std::ios::app);
        torn << R"({"state":"answered","id":")" << whole.id << R"(","status":2)";  // the crash cut it here
    }
    {
        Journal again(file);
        ASSERT_EQ(again.damagedLines().size(), 1u);
        EXPECT_NE(again.damagedLines()[0].find(":3:"), std::string::npos) << again.damagedLines()[0];
        ASSERT_EQ(again.open().size(), 1u);
        // The open exchange keeps status 201 from its whole answered line, not the 2 from the torn
        // one.
        EXPECT_EQ(again.open()[0].status, 201);
        // The next entry starts on a line of its own.
        auto next = document("21");
        again.sent(next);
        // Another process on the same folder takes a journal of its own.
        Journal other(file);
        EXPECT_EQ(other.file(), std::filesystem::path(file.string() + ".2"));
        EXPECT_TRUE(other.open().empty());
    }
    // Once both journals are closed, the base file is used again. The torn fragment no longer
    // causes a damaged line, and exchanges 20 and 21 are open.
    Journal third(file);
    EXPECT_EQ(third.file(), file);
    EXPECT_TRUE(third.damagedLines().empty());
    EXPECT_EQ(third.open().size(), 2u);
}

TEST_F(JournalTest, PastItsBoundNothingNewIsJournaledAndNothingWaitingIsDropped) {
    // The bound is 4096 bytes. Two exchanges with 1500-byte bodies fit under it, but a third would
    // pass it, so JournalFull is thrown. Both waiting exchanges stay open. After the first is
    // recorded, the third is accepted.
    Journal journal(file, 4096);
    const std::string big(1500, 'x');
    auto first = document("30", big);
    auto second = document("31", big);
    journal.sent(first);
    journal.sent(second);
    auto third = document("32", big);
    EXPECT_THROW(journal.sent(third), JournalFull);
    EXPECT_EQ(journal.open().size(), 2u);
    journal.recorded(first.id);
    EXPECT_NO_THROW(journal.sent(third));
}

}  // namespace
}  // namespace molvanta::exchange

#pragma once

#include "exchange/exchange.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The instance's durable, append-only journal of exchanges: one JSON line
// per step. What the journal holds survives a crash of the process or of the
// machine from the moment the answer is synced, before any ERP write.
namespace molvanta::exchange {

class Journal {
public:
    // The file is rewritten without its recorded entries once it passes this
    // size (and at every open).
    static constexpr std::uintmax_t compactAtBytes = 1u << 20;
    // The bound: while the entries not yet recorded take more than this,
    // no new exchange is journaled, so none goes out (JournalFull); the
    // entries waiting are never dropped.
    static constexpr std::uintmax_t defaultLimitBytes = 64u << 20;
    // Processes that may share one folder: the first takes `file`, the next
    // `file`.2, and so on.
    static constexpr int maxSlots = 16;

    // Opens (creates) the file, or the next one free of another process;
    // reads back its entries. A torn or unreadable
    // line is skipped and reported in damagedLines(), never fatal.
    explicit Journal(std::filesystem::path file, std::uintmax_t limitBytes = defaultLimitBytes);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Before a request goes out: the whole exchange. Throws JournalFull.
    void sent(const Exchange& exchange);
    // The answer, synced to disk (fdatasync) before returning.
    void answered(const Exchange& exchange);
    // The ERP's transaction committed; or the outcome is over for the journal.
    void recorded(const std::string& id);
    void failed(const std::string& id);
    // Sent, and no answer came (time-out, cut connection, or a crash).
    void unknown(const std::string& id);

    // Entries not yet recorded, oldest first (states sent, answered, unknown).
    std::vector<Exchange> open() const;
    const std::vector<std::string>& damagedLines() const { return damaged_; }
    const std::filesystem::path& file() const { return file_; }
    std::uintmax_t liveBytes() const;

private:
    void append(const std::string& line, bool sync);
    void compact();
    void load();

    std::filesystem::path file_;
    std::uintmax_t limit_;
    int fd_ = -1;
    int lockFd_ = -1;  // flock held while the journal is this process's
    mutable std::mutex mutex_;
    std::map<std::string, Exchange> live_;  // by id: ids sort by time
    std::vector<std::string> damaged_;
};

// No room for a new exchange: nothing was sent.
class JournalFull : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The journal's file cannot be written: nothing is sent unjournaled.
class JournalUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace molvanta::exchange

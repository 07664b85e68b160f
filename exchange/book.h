#pragma once

#include "common/retry_later.h"
#include "db/connection.h"
#include "exchange/exchange.h"
#include "exchange/integration_log.h"
#include "exchange/journal.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The instance's exchanges: what goes out is journaled and entered in the
// server's own table first; what came back is recorded in the ERP by one
// code path, now or, when the database cannot take it, by a replay later.
//
// config.ini [Exchange]:
//   JournalFolder   folder of the journal file exchanges.journal (default:
//                   [Database] DataFolder, "data" beside the executable)
//   InstanceName    this instance's name in the server's table (default:
//                   host name and process id)
//   RetryWindow     seconds a retry of a call told a failure gets the
//                   recorded answer (default 86400)
//   StaleAfter      seconds without a sign of life after which another
//                   instance's exchange is shown as uncertain (default 600)
//   JournalLimitMB  the journal's bound (default 64)
namespace molvanta::exchange {

// Writes the outcome of an exchange into the ERP in one transaction, ending
// its row of the server's table as told.
using Recorder = std::function<void(db::Connection&, const Exchange&, LedgerEnd)>;

// The recorder of a service's exchanges other than Protheus's, set once by
// the layer that owns its ERP writes; the replay and a retry record with it.
void setServiceRecorder(const std::string& service, Recorder recorder);
Recorder serviceRecorder(const std::string& service);  // empty when none is set

// The service accepted (or answered) the document, the ERP could not take
// the answer yet. The message says so plainly, with the answer's key values
// and the exchange id; the replay records it later.
class NotRecorded : public std::runtime_error {
public:
    NotRecorded(const Exchange& exchange, const std::string& databaseMessage);
    const std::string& exchangeId() const { return id_; }

private:
    std::string id_;
};

// Another instance (or another call of this one) has this document out, or
// holds its answer unrecorded: nothing was sent.
// The call ends with 429 and a Retry-After.
class InFlight : public RetryLater {
public:
    explicit InFlight(const std::string& message) : RetryLater(message, 5) {}
};

// An earlier exchange of this document whose instance is gone: only an
// operator decides (Mark as delivered or Send again on /monitor).
class Uncertain : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BookOptions {
    std::filesystem::path journalFile;
    std::string instance;
    std::chrono::seconds retryWindow{86400};
    std::chrono::seconds staleAfter{600};
    std::uintmax_t journalLimitBytes = Journal::defaultLimitBytes;
    // First and longest pause of the replay timer.
    std::chrono::milliseconds firstRetry{2000};
    std::chrono::milliseconds longestRetry{60000};

    // From config.ini, read now.
    static BookOptions fromConfig();
    // The one setting that tells whether the process's book is still the configured one.
    static std::filesystem::path journalFileFromConfig();
};

// An exchange as operators see it on /monitor.
struct OpenExchange {
    Exchange exchange;
    std::string instance;
    bool uncertain = false;  // its instance is gone, or its outcome is unknown
    double ageSeconds = 0;
};

class Book {
public:
    explicit Book(BookOptions options);
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // The process's book, opened on first use from config.ini (and again
    // when the journal's file named there changes).
    static Book& current();
    // The current book when one is open already; null otherwise (readers
    // such as /metrics open none).
    static Book* opened();
    // Benchmarks compare calls with and without the journal and the table's
    // row; always on otherwise.
    static void setEnabled(bool enabled);
    static bool enabled();
    // Makes `book` the current one while the scope lives (tests playing a
    // second instance in one process).
    class Scope {
    public:
        explicit Scope(Book& book);
        ~Scope();

    private:
        Book* previous_;
    };

    // Fills id, hash, staged rows and the time of a new exchange.
    static Exchange prepare(std::string service, std::string resource, Verb verb, std::string key,
                            std::string identifier, std::string body);

    // Before the document goes out. Returns the earlier exchange whose answer
    // the caller gets instead (already recorded in the ERP by now); nothing
    // when this one is to be sent: then its `sent` row is committed and its
    // journal entry written. Throws InFlight, Uncertain, JournalFull, or the
    // database's error (nothing sent).
    std::optional<Exchange> before(db::Connection& connection, Exchange& exchange, const Recorder& recorder);
    // The answer was read: journaled and synced, then the table row (a
    // failure there is left to the recording).
    void answered(db::Connection& connection, Exchange& exchange);
    // A time-out or a cut connection after the request went out.
    void unknown(db::Connection& connection, Exchange& exchange);
    // Nothing went out (no connection was made).
    void notSent(db::Connection& connection, Exchange& exchange);
    // Records an answered (or unknown) exchange with `recorder`; a database
    // failure queues it for the replay and throws NotRecorded.
    void record(db::Connection& connection, Exchange& exchange, const Recorder& recorder);

    // Records what waits, now, with the credentials at hand; the timer calls it.
    // Returns how many are still waiting.
    std::size_t replay();

    // Answered exchanges not yet recorded, with their age.
    std::vector<OpenExchange> unrecorded() const;
    std::size_t unrecordedCount() const;
    double oldestUnrecordedSeconds() const;
    // Rows of the server's table not recorded (every instance), uncertain
    // ones marked; reads through `connection`.
    std::vector<OpenExchange> openExchanges(db::Connection& connection) const;
    // Operator actions on /monitor: the exchange's row ends as delivered (the
    // ERP already knows, or was told by hand) or is dropped so that the next
    // call sends the document again.
    void markDelivered(db::Connection& connection, const std::string& id);
    void allowResend(db::Connection& connection, const std::string& id);

    const std::string& instance() const { return options_.instance; }
    const BookOptions& options() const { return options_; }
    const std::vector<std::string>& damagedJournalLines() const { return journal_.damagedLines(); }

private:
    struct Waiting {
        Exchange exchange;
        std::string database, user, password;  // in memory only
        std::chrono::steady_clock::time_point since;
    };

    void remember(const Exchange& exchange);
    // Keeps this instance's lock of life held by a session of its own.
    void holdLifeLock();
    // Whether `instance` is live: its lock of life is held. Nothing when the
    // database has no user locks (then the heartbeat decides).
    std::optional<bool> probeLife(db::Connection& connection, const std::string& instance) const;
    struct Failure {
        std::string message;
        std::exception_ptr error;
        bool database;  // the database's own error (away, locked, refused)
    };
    std::optional<Failure> recordNow(db::Connection& connection, Exchange& exchange, const Recorder& recorder,
                                     LedgerEnd end);
    void timerLoop();
    void wake();
    Recorder defaultRecorder() const;

    BookOptions options_;
    Journal journal_;
    mutable std::mutex mutex_;
    std::map<std::string, Waiting> waiting_;  // by id: answered, not recorded
    std::vector<std::string> unknownToTell_;  // sent entries found at start, the table not told yet
    std::string lastDatabase_, lastUser_, lastPassword_;  // the latest caller's login, in memory only
    std::unique_ptr<db::Connection> lifeSession_;  // holds the lock of life
    std::chrono::steady_clock::time_point lifeCheckedAt_{};
    std::mutex lifeMutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread timer_;
};

// Counters for /metrics.
std::uint64_t resentAfterUnknownTotal();

}  // namespace molvanta::exchange

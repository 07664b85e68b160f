/*
 * Serves the pending-exchange figures for /metrics, read through a separate database login and
 * cached per login for MetricsCacheSeconds. pendingReading hands every scrape to one process-wide
 * PendingGauges. Its reading() returns the cached figures, or starts at most one detached refresh
 * thread and waits up to MetricsQuerySeconds for it. refresh runs readPending, which reads the
 * password file, runs pendingGaugesSQL and groups the rows by resource name. It then stores the
 * result, the login and the time under the mutex and wakes the waiting scrapes. A scrape that
 * times out gets the previous figures marked as not read.
 */
#include "operations/pending_gauges.h"

#include "common/journal.h"
#include "common/settings.h"
#include "common/text.h"
#include "db/connection.h"
#include "operations/monitor_queries.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace molvanta::operations {

namespace {

using Clock = std::chrono::steady_clock;

// The login a reading was made with, compared whole, so changing either the user or the password
// file in config.ini makes the cached reading stale.
struct MetricsLogin {
    std::string user, passwordFile;
    bool operator==(const MetricsLogin&) const = default;
};

// 0 turns the cache off (tests); otherwise a positive number of seconds.
std::chrono::seconds cacheTime() {
    // With zero allowed, MetricsCacheSeconds=0 makes the age check in reading() always fail, so
    // every scrape asks for a new reading.
    return std::chrono::duration_cast<std::chrono::seconds>(
        readSeconds("Operations", "MetricsCacheSeconds", std::chrono::seconds(15), {.zero = true}));
}

// The password, from a file only the service's user may read, so it is
// neither in config.ini nor readable by other accounts of the machine.
std::string readPassword(const std::string& name) {
    const auto file = besideExecutable(name);
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw std::runtime_error("[Operations] MetricsPasswordFile " + file.string() + " is not a readable file");
    }
    // Any group or other permission bit is refused, even execute: mode 0640 fails, while 0600 or
    // 0400 passes.
    if (status.st_mode & (S_IRWXG | S_IRWXO)) {
        throw std::runtime_error("[Operations] MetricsPasswordFile " + file.string() +
                                 " may be read by others: chmod 600 it");
    }
    std::ifstream in(file);
    std::string password;
    if (!in || !std::getline(in, password)) {
        throw std::runtime_error("[Operations] MetricsPasswordFile " + file.string() + " cannot be read");
    }
    // A file saved with CRLF line ends would otherwise leave a carriage return at the end of the
    // password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// Seconds from a local "YYYY-MM-DD HH:MM:SS" to now; 0 for none or a time ahead.
double ageSeconds(const std::string& localTime, std::time_t now) {
    std::tm moment{};
    if (localTime.empty() || !strptime(localTime.c_str(), "%Y-%m-%d %H:%M:%S", &moment)) return 0;
    // With tm_isdst at -1, mktime decides itself whether daylight saving applied at that local
    // time.
    moment.tm_isdst = -1;
    const auto then = std::mktime(&moment);
    // A row logged 90 seconds before now gives 90. Unparsable text, a time mktime rejects, or a
    // time in the future gives 0.
    return then == -1 || then > now ? 0 : std::difftime(now, then);
}

std::vector<PendingExchanges> readPending(const MetricsLogin& login) {
    const auto password = readPassword(login.passwordFile);
    // A fresh connection for each reading, on the [Server] Database with the metrics login only,
    // never a caller's session.
    db::Connection erp;
    erp.setDatabase(readSetting("Server", "Database"));
    erp.setUserName(login.user);
    erp.setPassword(password);
    try {
        db::Query query(erp, pendingGaugesSQL);
        query.open();
        const auto now = std::time(nullptr);
        std::map<std::string, PendingExchanges> byName;
        // Rows with the same resource name are merged: their counts add up and the oldest age is
        // the largest seen. A null mais_antigo counts as 0, and the map hands the resources back
        // ordered by name.
        for (query.first(); !query.eof(); query.next()) {
            auto& figures = byName[query.fieldByName("nome_recurso").asString()];
            figures.resource = query.fieldByName("nome_recurso").asString();
            figures.count += query.fieldByName("pendentes").asInteger();
            const auto field = query.fieldByName("mais_antigo");
            const double age = field.isNull() ? 0 : ageSeconds(field.asString(), now);
            if (age > figures.oldestAgeSeconds) figures.oldestAgeSeconds = age;
        }
        std::vector<PendingExchanges> result;
        for (auto& [name, figures] : byName) result.push_back(std::move(figures));
        return result;
    } catch (const std::exception& error) {
        // Driver messages may echo the password, so every occurrence is masked before the text
        // reaches the log. An empty password is left out of the replacement.
        throw std::runtime_error(password.empty() ? error.what() : ReplaceStr(error.what(), password, "********"));
    }
}

class PendingGauges {
public:
    PendingReading reading() {
        const MetricsLogin login{trimmed(readSetting("Operations", "MetricsUser")),
                                 trimmed(readSetting("Operations", "MetricsPasswordFile"))};
        // Without MetricsUser, configured stays false and nothing is read or cached.
        if (login.user.empty()) return {};
        const auto cached = cacheTime();
        const auto waitTime = std::chrono::duration_cast<std::chrono::seconds>(
            readSeconds("Operations", "MetricsQuerySeconds", std::chrono::seconds(5)));

        std::unique_lock lock(mutex_);
        // The cache serves only a successful-or-failed reading made for this same login and
        // younger than the cache time.
        if (last_.configured && login == readFor_ && Clock::now() - readAt_ < cached) return last_;
        // A scrape that arrives while a refresh runs waits for that same refresh instead of
        // starting another.
        if (!refreshing_) {
            refreshing_ = true;
            // A reading that hangs in the database holds its own thread, not the scrape.
            std::thread([this, login] { refresh(login); }).detach();
        }
        // On timeout the refresh keeps running and later replaces last_. This scrape gets the
        // previous figures with read set to false.
        if (!done_.wait_for(lock, waitTime, [this] { return !refreshing_; })) {
            auto stale = last_;
            stale.configured = true;
            stale.read = false;
            return stale;
        }
        return last_;
    }

private:
    // The database work runs without the mutex, so other scrapes can still take the cache or time
    // out meanwhile.
    void refresh(const MetricsLogin& login) {
        PendingReading result;
        result.configured = true;
        std::string problem;
        try {
            result.resources = readPending(login);
            result.read = true;
        } catch (const std::exception& error) {
            problem = error.what();
        }
        std::lock_guard lock(mutex_);
        // Said once while it lasts: every scrape would repeat it.
        if (!problem.empty() && problem != lastProblem_) {
            logLine(stderr, LogPriority::Error, "metrics: cannot read the pending exchanges: " + problem);
        }
        // A success clears the remembered problem, so a failure that returns after a success is
        // logged again.
        lastProblem_ = problem;
        last_ = std::move(result);
        readFor_ = login;
        readAt_ = Clock::now();
        refreshing_ = false;
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    bool refreshing_ = false;
    PendingReading last_;
    Clock::time_point readAt_;
    MetricsLogin readFor_;
    std::string lastProblem_;
};

}  // namespace

PendingReading pendingReading() {
    // Never destroyed: a reading still running at exit keeps using it.
    static auto* gauges = new PendingGauges;
    return gauges->reading();
}

}  // namespace molvanta::operations

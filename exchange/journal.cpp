/*
 * Keeps a crash-surviving record of outbound exchanges, one JSON line per step, in a file that
 * only this process holds, plus an in-memory map of the exchanges not yet finished. The
 * constructor takes the first unlocked slot, load replays the file into the map, and compact
 * rewrites the file with only those live entries and opens the append descriptor. Each state call
 * appends a line and updates the map under one mutex, and open hands the live entries back.
 */
#include "exchange/journal.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace molvanta::exchange {

namespace {

using Json = nlohmann::ordered_json;

// Milliseconds since the epoch; a line without "at" reads back as the epoch itself.
std::int64_t millisOf(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

Json sentLine(const Exchange& e) {
    return Json{{"state", "sent"},
                {"id", e.id},
                {"service", e.service},
                {"resource", e.resource},
                {"verb", verbName(e.verb)},
                {"key", e.key},
                {"identifier", e.identifier},
                {"rows", e.stagedRows},
                {"hash", e.bodyHash},
                {"body", e.body},
                {"repeats", e.repeats},
                {"at", millisOf(e.sentAt)}};
}

Verb verbOfName(const std::string& name) {
    for (const auto verb : {Verb::POST, Verb::PUT, Verb::GET, Verb::DELETE, Verb::PATCH})
        if (name == verbName(verb)) return verb;
    throw std::runtime_error("unknown verb " + name);
}

// Fields read with at() are required and throw when absent, so load skips and reports the line;
// repeats and at are optional. Status and answer come only from a later answered line.
Exchange exchangeOf(const Json& line) {
    Exchange e;
    e.id = line.at("id").get<std::string>();
    e.service = line.at("service").get<std::string>();
    e.resource = line.at("resource").get<std::string>();
    e.verb = verbOfName(line.at("verb").get<std::string>());
    e.key = line.at("key").get<std::string>();
    e.identifier = line.at("identifier").get<std::string>();
    e.stagedRows = line.at("rows").get<std::vector<std::string>>();
    e.bodyHash = line.at("hash").get<std::string>();
    e.body = line.at("body").get<std::string>();
    e.repeats = line.value("repeats", std::string());
    e.sentAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(line.value("at", std::int64_t{0})));
    e.state = State::Sent;
    return e;
}

// Bytes that are not UTF-8 would make the writer throw; the answer is kept
// as the log keeps it, and the log takes the same replacement.
std::string lineText(const Json& line) {
    // Indent -1 keeps the object on one line and the newline ends it, which is what lets load
    // split the file on '\n'; invalid UTF-8 becomes U+FFFD instead of throwing.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

Journal::Journal(std::filesystem::path file, std::uintmax_t limitBytes) : file_(std::move(file)), limit_(limitBytes) {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // One journal, one process: instances sharing a folder take the first
    // journal no live process holds, so a restarted one takes over what a
    // stopped one left.
    const auto base = file_;
    // Slot 1 is the given path, slot 2 is path.2, and so on; each is guarded by an flock on its
    // ".lock" file, tried without waiting. With maxSlots at 16, a seventeenth process throws.
    for (int slot = 1; lockFd_ < 0; ++slot) {
        if (slot > maxSlots)
            throw JournalUnavailable("Every exchange journal in " + base.parent_path().string() +
                                     " is held by another process (" + std::to_string(maxSlots) + ")");
        file_ = slot == 1 ? base : std::filesystem::path(base.string() + "." + std::to_string(slot));
        const auto lockFile = file_.string() + ".lock";
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) throw JournalUnavailable("Cannot open " + lockFile + ": " + errnoText());
        // On success the descriptor stays open for the object's life, since closing it drops the
        // flock; a slot held elsewhere is closed and the loop tries the next.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) lockFd_ = fd;
        else ::close(fd);
    }
    // load must come first: compact writes out only what load put in live_, and compact is what
    // opens fd_, so every append depends on this order.
    load();
    compact();
}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

void Journal::load() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < text.size()) {
        ++number;
        const auto end = text.find('\n', start);
        const bool torn = end == std::string::npos;
        const std::string line = text.substr(start, torn ? std::string::npos : end - start);
        start = torn ? text.size() : end + 1;
        if (line.empty()) continue;
        try {
            // A last line with no newline is a write cut short; it is reported rather than parsed,
            // even if its text happens to be valid JSON.
            if (torn) throw std::runtime_error("no end of line");
            const auto json = Json::parse(line);
            // The optional from stateOf is compared with each state; a name it does not recognise
            // matches none and lands in the "unknown state" branch.
            const auto state = stateOf(json.at("state").get<std::string>());
            const auto id = json.at("id").get<std::string>();
            if (state == State::Sent) {
                live_[id] = exchangeOf(json);
            } else if (state == State::Answered) {
                auto found = live_.find(id);
                if (found == live_.end()) throw std::runtime_error("answer of an exchange never sent");
                found->second.state = State::Answered;
                found->second.status = json.at("status").get<int>();
                found->second.answer = json.at("answer").get<std::string>();
            } else if (state == State::Unknown) {
                // Only a Sent entry becomes Unknown, so an unknown line after an answered one
                // keeps the answer.
                if (auto found = live_.find(id); found != live_.end() && found->second.state == State::Sent)
                    found->second.state = State::Unknown;
            } else if (state == State::Recorded || state == State::Failed) {
                live_.erase(id);
            } else {
                throw std::runtime_error("unknown state");
            }
        } catch (const std::exception& e) {
            damaged_.push_back(file_.string() + ":" + std::to_string(number) + ": " + e.what() + " (" +
                               std::to_string(line.size()) + " bytes skipped)");
        }
    }
}

// The live entries go to a new file, synced, which then takes the old
// one's name: a crash during compaction leaves one whole file or the other.
void Journal::compact() {
    const auto temporary = std::filesystem::path(file_.string() + ".new");
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw JournalUnavailable("Cannot write the exchange journal " + temporary.string() + ": " + errnoText());
    std::string text;
    // Entries come out in id order, each as its sent line followed by at most one answered or
    // unknown line, which is the order load needs.
    for (const auto& [id, e] : live_) {
        text += lineText(sentLine(e));
        if (e.state == State::Answered)
            text += lineText(Json{{"state", "answered"}, {"id", id}, {"status", e.status}, {"answer", e.answer}});
        if (e.state == State::Unknown) text += lineText(Json{{"state", "unknown"}, {"id", id}});
    }
    const bool written = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fdatasync(out) == 0;
    ::close(out);
    if (!written || ::rename(temporary.c_str(), file_.c_str()) != 0)
        throw JournalUnavailable("Cannot write the exchange journal " + file_.string() + ": " + errnoText());
    // Syncing the folder makes the rename itself durable; a folder that cannot be opened is passed
    // over silently.
    if (const int folder = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    // After the rename, the old descriptor still points at the replaced file, so appends through
    // it would be lost; fd_ is reopened on the new file in append mode.
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) throw JournalUnavailable("Cannot open the exchange journal " + file_.string() + ": " + errnoText());
}

void Journal::append(const std::string& line, bool sync) {
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        (sync && ::fdatasync(fd_) != 0))
        throw JournalUnavailable("Cannot write the exchange journal " + file_.string() + ": " + errnoText());
}

std::uintmax_t Journal::liveBytes() const {
    std::lock_guard lock(mutex_);
    std::uintmax_t bytes = 0;
    // An estimate: each live entry counts its body and answer plus a flat 256 bytes. Example:
    // bodies of 1000 and 500 with answers of 200 and 0 give 1456 + 756 = 2212.
    for (const auto& [id, e] : live_) bytes += e.body.size() + e.answer.size() + 256;
    return bytes;
}

void Journal::sent(const Exchange& exchange) {
    std::lock_guard lock(mutex_);
    // The same estimate as liveBytes, done inline because liveBytes locks this same non-recursive
    // mutex; the new body counts without its 256.
    std::uintmax_t bytes = exchange.body.size();
    for (const auto& [id, e] : live_) bytes += e.body.size() + e.answer.size() + 256;
    // The check runs before anything is appended, so a full journal writes nothing and the entries
    // already waiting are kept.
    if (bytes > limit_)
        throw JournalFull("O diário de trocas " + file_.string() + " guarda " + std::to_string(live_.size()) +
                          " trocas que o ERP ainda não registrou (" + std::to_string(bytes / 1024) + " KiB, limite " +
                          std::to_string(limit_ / 1024) +
                          " KiB); nada mais é enviado até o banco de dados recebê-las. Nada foi enviado.");
    append(lineText(sentLine(exchange)), false);
    live_[exchange.id] = exchange;
    live_[exchange.id].state = State::Sent;
}

void Journal::answered(const Exchange& exchange) {
    std::lock_guard lock(mutex_);
    append(lineText(Json{{"state", "answered"}, {"id", exchange.id}, {"status", exchange.status},
                         {"answer", exchange.answer}}),
           true);
    // operator[] inserts an empty entry for an id the map lacks; its empty id marks that case, and
    // the whole exchange is copied in before the answer fields.
    auto& e = live_[exchange.id];
    if (e.id.empty()) e = exchange;
    e.state = State::Answered;
    e.status = exchange.status;
    e.answer = exchange.answer;
}

void Journal::unknown(const std::string& id) {
    std::lock_guard lock(mutex_);
    append(lineText(Json{{"state", "unknown"}, {"id", id}}), false);
    if (auto found = live_.find(id); found != live_.end()) found->second.state = State::Unknown;
}

void Journal::recorded(const std::string& id) {
    std::lock_guard lock(mutex_);
    append(lineText(Json{{"state", "recorded"}, {"id", id}}), false);
    live_.erase(id);
    std::error_code error;
    // Example: with compactAtBytes at 1 MiB, a file of 1,100,000 bytes is rewritten here. A
    // failing file_size returns the largest value, so the error test is what stops compaction
    // then.
    if (std::filesystem::file_size(file_, error) > compactAtBytes && !error) compact();
}

void Journal::failed(const std::string& id) {
    std::lock_guard lock(mutex_);
    append(lineText(Json{{"state", "failed"}, {"id", id}}), false);
    live_.erase(id);
}

std::vector<Exchange> Journal::open() const {
    std::lock_guard lock(mutex_);
    std::vector<Exchange> entries;
    for (const auto& [id, e] : live_) entries.push_back(e);
    return entries;
}

}  // namespace molvanta::exchange

/*
 * Tracks each document sent to an outside service from the moment it leaves until the ERP database
 * has recorded the service's answer. Every step is kept both in a local journal file and in a
 * ledger table, so a restart, a lost database or a second instance cannot resend or lose a
 * document unseen. A caller runs before, then answered, unknown or notSent, then record; before
 * may instead return an outcome that is already recorded, or throw. Answers the database could not
 * take wait in waiting_, where a timer thread replays them with a doubling pause under the
 * caller's login or the last one remembered. Instances tell each other's death through a database
 * user lock that each holds for its life.
 */
#include "exchange/book.h"

#include "common/call_context.h"
#include "common/journal.h"
#include "common/settings.h"
#include "db/database_errors.h"
#include "db/driver_config.h"
#include "db/session_conventions.h"
#include "exchange/ledger.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>

namespace molvanta::exchange {

namespace {

using Json = nlohmann::ordered_json;

// Counts sends that go out again after an exchange whose outcome is unknown; read by
// resentAfterUnknownTotal.
std::atomic<std::uint64_t> resentAfterUnknown{0};

// Builds the subject of the user-facing message: two service codes get their own wording, and any
// other is named by its code.
std::string serviceName(const std::string& service) {
    if (service == "PROTHEUS") return "O Protheus";
    if (service == "SMGEO") return "A NicePlanet";
    return "O serviço " + service;
}

// The answer's own values a person can match with the service's records:
// its members that are plain values, the first few.
std::string keyValues(const std::string& answer) {
    // Parsing with exceptions off yields a discarded value on bad JSON, which is not an object, so
    // such an answer adds nothing.
    const auto parsed = Json::parse(answer, nullptr, false);
    if (!parsed.is_object()) return {};
    std::string text;
    int shown = 0;
    for (const auto& [name, value] : parsed.items()) {
        if (value.is_structured() || value.is_null()) continue;
        // At most six values are shown: the seventh plain member breaks the loop, and skipped
        // nested or null members are not counted.
        if (shown++ == 6) break;
        if (!text.empty()) text += ", ";
        text += name + ": " + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return text;
}

std::string hostName() {
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even when cut.
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

// Set by Book::Scope; when not null it takes the place of the process-wide book in opened and
// current.
std::atomic<Book*> scoped{nullptr};

}  // namespace

NotRecorded::NotRecorded(const Exchange& exchange, const std::string& databaseMessage)
    : std::runtime_error([&] {
          // A 2xx status is reported as acceptance and any other as a mere reply; the message then
          // lists the first plain answer values, says the document need not be sent again, and
          // ends with the exchange id and the database's own text.
          const bool accepted = exchange.status >= 200 && exchange.status <= 299;
          const auto values = keyValues(exchange.answer);
          std::string text = serviceName(exchange.service) + (accepted ? " aceitou o documento" : " respondeu ao documento") +
                             " (" + exchange.resource + " " + exchange.key + ", status " +
                             std::to_string(exchange.status) + (values.empty() ? "" : "; " + values) + "). ";
          text += "O ERP será atualizado com essa resposta quando o banco de dados responder; não é preciso "
                  "enviar o documento de novo. Troca " +
                  exchange.id + ". (Banco de dados: " + databaseMessage + ")";
          return text;
      }()),
      id_(exchange.id) {}

std::filesystem::path BookOptions::journalFileFromConfig() {
    const auto folder = readSetting("Exchange", "JournalFolder");
    // An empty JournalFolder setting puts the journal in the embedded data folder.
    return (folder.empty() ? db::embeddedDataFolder() : besideExecutable(folder)) / "exchanges.journal";
}

BookOptions BookOptions::fromConfig() {
    BookOptions options;
    options.journalFile = journalFileFromConfig();
    options.instance = readSetting("Exchange", "InstanceName");
    // Without a configured name, host name and process id keep two processes on one host apart.
    if (options.instance.empty()) options.instance = hostName() + ":" + std::to_string(::getpid());
    options.retryWindow = std::chrono::seconds(readPositiveSetting("Exchange", "RetryWindow", 86400));
    options.staleAfter = std::chrono::seconds(readPositiveSetting("Exchange", "StaleAfter", 600));
    // The setting is in megabytes: the default 64 shifted left by 20 is 67108864 bytes.
    options.journalLimitBytes =
        static_cast<std::uintmax_t>(readPositiveSetting("Exchange", "JournalLimitMB", 64)) << 20;
    return options;
}

Book::Book(BookOptions options) : options_(std::move(options)), journal_(options_.journalFile, options_.journalLimitBytes) {
    for (const auto& line : journal_.damagedLines())
        logLine(stderr, LogPriority::Warning, "exchange journal: skipped a damaged line: " + line);
    const auto now = std::chrono::steady_clock::now();
    for (auto& e : journal_.open()) {
        // An answer that was journaled but not recorded is queued with no login, so replay uses
        // the last login a call brings.
        if (e.state == State::Answered) {
            waiting_[e.id] = Waiting{e, {}, {}, {}, now};
            logLine(stderr, LogPriority::Warning,
                    "exchange " + e.id + " (" + e.service + " " + e.resource + " " + e.key +
                        ") was answered and not recorded before the last stop; it is recorded once a login reaches the ERP");
        } else {
            // Sent and never answered before the stop: the outcome is unknown.
            if (e.state == State::Sent) journal_.unknown(e.id);
            unknownToTell_.push_back(e.id);
            logLine(stderr, LogPriority::Warning,
                    "exchange " + e.id + " (" + e.service + " " + e.resource + " " + e.key +
                        ") went out before the last stop and got no answer: its outcome is unknown");
        }
    }
    // The timer starts last, once waiting_ and unknownToTell_ hold what the journal left, because
    // timerLoop reads them at once.
    timer_ = std::thread([this] { timerLoop(); });
}

Book::~Book() {
    {
        // stopping_ is set under the mutex so the timer's wait predicates cannot miss it between
        // their check and their sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (timer_.joinable()) timer_.join();
    if (lifeSession_) {
        try {
            // Errors are swallowed so the destructor never throws.
            db::Query release(*lifeSession_, liberarBloqueioSQL);
            release.setParam("ID_BLOQUEIO", instanceLockId(options_.instance));
            release.open();
            lifeSession_->discard();  // never back to a pool with the lock
        } catch (const std::exception&) {
        }
    }
}

namespace {
std::mutex processBookMutex;
// Never destroyed at exit: the database's connections and pool may be gone
// by then, and the system drops the journal's lock and the lock of life
// with the process.
std::unique_ptr<Book>& processBookHolder() {
    static auto* holder = new std::unique_ptr<Book>();
    return *holder;
}
}  // namespace

std::atomic<bool> bookEnabled{true};

void Book::setEnabled(bool enabled) { bookEnabled = enabled; }
bool Book::enabled() { return bookEnabled.load(); }

Book* Book::opened() {
    // Unlike current, this never creates a book and returns null when none was made.
    if (Book* book = scoped.load()) return book;
    std::lock_guard lock(processBookMutex);
    return processBookHolder().get();
}

Book& Book::current() {
    if (Book* book = scoped.load()) return *book;
    std::lock_guard lock(processBookMutex);
    auto& book = processBookHolder();
    // Every document call asks: only the journal's place is read here, the
    // other settings when the book is made.
    if (!book || book->options_.journalFile != BookOptions::journalFileFromConfig()) {
        // The old book is destroyed first, which joins its timer and closes its journal, before
        // the new one opens its own.
        book.reset();
        book = std::make_unique<Book>(BookOptions::fromConfig());
    }
    return *book;
}

// Scopes nest: each stores the book it replaced and restores it on destruction.
Book::Scope::Scope(Book& book) : previous_(scoped.exchange(&book)) {}
Book::Scope::~Scope() { scoped = previous_; }

Exchange Book::prepare(std::string service, std::string resource, Verb verb, std::string key, std::string identifier,
                       std::string body) {
    Exchange e;
    e.id = newExchangeId();
    e.service = std::move(service);
    e.resource = std::move(resource);
    e.verb = verb;
    e.key = std::move(key);
    e.identifier = std::move(identifier);
    e.body = std::move(body);
    // The hash and the staged rows derive from the body, so both are set after it.
    e.bodyHash = hashOf(e.body);
    e.stagedRows = stagedRowsOf(e);
    e.sentAt = std::chrono::system_clock::now();
    return e;
}

void Book::remember(const Exchange&) {
    const auto& context = callContext();
    // Calls without a user leave the remembered login untouched.
    if (context.user.empty()) return;
    std::lock_guard lock(mutex_);
    lastDatabase_ = context.database;
    lastUser_ = context.user;
    lastPassword_ = callerPassword();
}

void Book::holdLifeLock() {
    std::lock_guard lock(lifeMutex_);
    const auto now = std::chrono::steady_clock::now();
    // Once in ten seconds at most, whether the last look worked or not (a
    // database without user locks is not asked at every call).
    if (lifeCheckedAt_ != std::chrono::steady_clock::time_point{} && now - lifeCheckedAt_ < std::chrono::seconds(10))
        return;
    // The time is stamped before trying, so a failed attempt also waits the ten seconds.
    lifeCheckedAt_ = now;
    const auto& context = callContext();
    if (context.user.empty()) return;
    try {
        // The session is kept for the life of the book, since the lock lasts only as long as the
        // session holding it.
        if (!lifeSession_) {
            auto session = std::make_unique<db::Connection>();
            session->setDatabase(context.database);
            session->setUserName(context.user);
            session->setPassword(callerPassword());
            session->afterConnect = [](db::Connection& c) { db::enableErpRole(c); };
            lifeSession_ = std::move(session);
        }
        // 0 granted, 4 held already by this session.
        db::Query request(*lifeSession_, pedirBloqueioSQL);
        request.setParam("ID_BLOQUEIO", instanceLockId(options_.instance));
        request.setParam("ESPERA", std::int64_t{0});
        request.open();
    } catch (const std::exception&) {
        // A lost session or a database without user locks: the next call
        // tries again; meanwhile the heartbeat shows this instance live.
        lifeSession_.reset();
    }
}

constexpr std::int64_t lifeProbeWaitSeconds = 1;

std::optional<bool> Book::probeLife(db::Connection& connection, const std::string& instance) const {
    try {
        const auto id = instanceLockId(instance);
        db::Query request(connection, pedirBloqueioSQL);
        request.setParam("ID_BLOQUEIO", id);
        // A dying instance gives up its locks one session at a time: the
        // staged rows' lock may come free an instant before its life lock.
        // A short wait tells a death from a live holder.
        request.setParam("ESPERA", lifeProbeWaitSeconds);
        request.open();
        const auto result = request.fieldByName("resultado").asInteger();
        if (result == 1) return true;  // held by the instance's session
        // Result 0 means this probe got the lock itself, so it is released at once instead of
        // being kept in another instance's name.
        if (result == 0) {
            db::Query release(connection, liberarBloqueioSQL);
            release.setParam("ID_BLOQUEIO", id);
            release.open();
            return false;  // nobody held it: the instance is gone
        }
        // Any other result leaves the question open; the caller then falls back on the row's
        // heartbeat.
        return std::nullopt;
    } catch (const db::ConnectionLost&) {
        // A lost connection is the caller's to handle, not a sign that the other instance is gone.
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns an exchange when the document already has an outcome and must not be sent, and returns
// nullopt, after marking exchange Sent in the journal and the ledger, when the caller should send
// it. Throws InFlight or Uncertain when another send of the same document is or may still be open.
std::optional<Exchange> Book::before(db::Connection& connection, Exchange& exchange, const Recorder& recorder) {
    remember(exchange);
    holdLifeLock();
    // This instance's own: an answer the ERP has not taken yet is recorded
    // now and given to the caller; a document out on another thread waits.
    std::optional<Exchange> earlier;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, w] : waiting_)
            if (sameDocument(w.exchange, exchange)) earlier = w.exchange;
    }
    if (!earlier) {
        for (const auto& e : journal_.open()) {
            if (e.state == State::Sent && sameDocument(e, exchange))
                throw InFlight("O documento " + exchange.resource + " " + exchange.key +
                               " está sendo enviado agora por outra chamada desta instância (" + options_.instance +
                               ", troca " + e.id + "); nada foi enviado.");
        }
    }
    if (earlier) {
        // A database failure keeps the answer waiting and is reported as NotRecorded; any other
        // failure is rethrown unchanged.
        if (const auto failure = recordNow(connection, *earlier, recorder, LedgerEnd::Clear)) {
            if (!failure->database) std::rethrow_exception(failure->error);
            throw NotRecorded(*earlier, failure->message);
        }
        std::lock_guard lock(mutex_);
        waiting_.erase(earlier->id);
        journal_.recorded(earlier->id);
        earlier->state = State::Recorded;
        return earlier;
    }

    const auto now = nowSeconds();
    for (const auto& row : ledgerRowsOf(connection, exchange)) {
        if (row.state == State::Recorded) {
            ledgerDelete(connection, row.id);  // its retry is answered now: the caller is told
            // A row recorded longer ago than the retry window is dropped and not returned: with
            // the default 86400 s, a row updated 90000 s ago is deleted and the loop goes on to
            // the other rows.
            if (now - row.updatedAt > options_.retryWindow.count()) continue;
            Exchange recorded = exchange;
            recorded.id = row.id;
            recorded.status = row.status;
            recorded.answer = row.answer;
            recorded.state = State::Recorded;
            return recorded;
        }
        if (row.state == State::Sent || row.state == State::Answered) {
            // Rows of this instance count as live without a probe.
            const auto live = row.instance == options_.instance ? std::optional<bool>(true)
                                                                : probeLife(connection, row.instance);
            if (live == false && row.state == State::Sent) {
                // Its instance died with the document out: the outcome is
                // unknown, and the document may go again, visibly.
                if (exchange.repeats.empty()) exchange.repeats = row.id;
                continue;
            }
            // A dead instance with an Answered row, or an open probe whose row's heartbeat is
            // older than staleAfter, ends in Uncertain: with the default 600 s, a row silent for
            // 900 s is reported as 15 min.
            if (live.value_or(now - row.heartbeatAt <= options_.staleAfter.count())) {
                throw InFlight("O documento " + exchange.resource + " " + exchange.key +
                               " está em andamento na instância " + row.instance + " (troca " + row.id +
                               (row.state == State::Answered ? ", já respondida e ainda não registrada no ERP" : "") +
                               "); nada foi enviado.");
            }
            throw Uncertain("Uma troca anterior do documento " + exchange.resource + " " + exchange.key +
                            " (troca " + row.id + ", instância " + row.instance + ", sem sinal há " +
                            std::to_string((now - row.heartbeatAt) / 60) +
                            " min) tem resultado incerto; nada foi enviado. Em /monitor, um operador a marca como "
                            "entregue ou manda de novo.");
        }
        // Only the first unknown row is named in repeats.
        if (row.state == State::Unknown && exchange.repeats.empty()) exchange.repeats = row.id;
    }
    // The journal is written before the ledger row, so a stop between the two still leaves a Sent
    // entry that the next start reports as unknown; a failed insert marks the journal entry
    // failed.
    journal_.sent(exchange);
    try {
        ledgerInsert(connection, exchange, options_.instance);
    } catch (...) {
        journal_.failed(exchange.id);
        throw;
    }
    if (!exchange.repeats.empty()) {
        ++resentAfterUnknown;
        logLine(stderr, LogPriority::Notice,
                "exchange " + exchange.id + " sends " + exchange.resource + " " + exchange.key +
                    " again after exchange " + exchange.repeats + ", whose outcome is unknown");
    }
    exchange.state = State::Sent;
    return std::nullopt;
}

void Book::answered(db::Connection& connection, Exchange& exchange) {
    // The journal takes the answer before the ledger does, so a stop after this point leaves it
    // for replay.
    exchange.state = State::Answered;
    journal_.answered(exchange);
    try {
        ledgerSetState(connection, exchange, State::Answered);
    } catch (const std::exception&) {
        // The recording ends the row; when it cannot, the replay does.
    }
}

void Book::unknown(db::Connection& connection, Exchange& exchange) {
    exchange.state = State::Unknown;
    journal_.unknown(exchange.id);
    try {
        ledgerSetState(connection, exchange, State::Unknown);
    } catch (const std::exception&) {
        // Queued so that replay writes Unknown into the ledger row later, with a login it has.
        std::lock_guard lock(mutex_);
        unknownToTell_.push_back(exchange.id);
    }
}

void Book::notSent(db::Connection& connection, Exchange& exchange) {
    exchange.state = State::Failed;
    journal_.failed(exchange.id);
    try {
        // The ledger row goes, so the next before finds nothing open for this document.
        ledgerDelete(connection, exchange.id);
    } catch (const std::exception&) {
    }
}

std::optional<Book::Failure> Book::recordNow(db::Connection& connection, Exchange& exchange, const Recorder& recorder,
                                             LedgerEnd end) {
    try {
        recorder(connection, exchange, end);
        return std::nullopt;
    } catch (const std::exception& e) {
        // database is true only for a db::DatabaseError, which decides between NotRecorded and
        // rethrowing the original exception.
        return Failure{e.what(), std::current_exception(), dynamic_cast<const db::DatabaseError*>(&e) != nullptr};
    }
}

void Book::record(db::Connection& connection, Exchange& exchange, const Recorder& recorder) {
    // An unknown outcome keeps its ledger row, so the next send of the document names it in
    // repeats.
    const bool unknownOutcome = exchange.state == State::Unknown;
    const auto failure =
        recordNow(connection, exchange, recorder, unknownOutcome ? LedgerEnd::KeepUnknown : LedgerEnd::Clear);
    if (!failure) {
        // An unknown outcome lives on in the table's row, which names it to
        // the next send; the journal is done with it once the row says so.
        bool rowToldLater = false;
        {
            std::lock_guard lock(mutex_);
            rowToldLater = std::find(unknownToTell_.begin(), unknownToTell_.end(), exchange.id) != unknownToTell_.end();
        }
        // While the id is still queued in unknownToTell_, its journal entry stays open, and replay
        // closes it after writing the row.
        if (!rowToldLater) journal_.recorded(exchange.id);
        exchange.state = unknownOutcome ? State::Unknown : State::Recorded;
        return;
    }
    const std::string& problem = failure->message;
    {
        std::lock_guard lock(mutex_);
        const auto& context = callContext();
        // The caller's own login is kept, so replay records the answer under the same user.
        waiting_[exchange.id] = Waiting{exchange, context.database, context.user, callerPassword(),
                                        std::chrono::steady_clock::now()};
    }
    changed_.notify_all();
    logLine(stderr, LogPriority::Error,
            "exchange " + exchange.id + " (" + exchange.service + " " + exchange.resource + " " + exchange.key +
                ", status " + std::to_string(exchange.status) +
                ") is answered and journaled; the ERP could not record it: " + problem);
    // The database away: the caller hears what the service did. Anything
    // else (a missing sequence) is the operators' to mend, and its own
    // message says what; the answer waits in the journal all the same.
    if (!failure->database) std::rethrow_exception(failure->error);
    throw NotRecorded(exchange, problem);
}

namespace {
std::mutex recordersMutex;
std::map<std::string, Recorder>& serviceRecorders() {
    // Never deleted, like the process book; setServiceRecorder replaces any earlier recorder for a
    // service.
    static auto* recorders = new std::map<std::string, Recorder>();
    return *recorders;
}
}  // namespace

void setServiceRecorder(const std::string& service, Recorder recorder) {
    std::lock_guard lock(recordersMutex);
    serviceRecorders()[service] = std::move(recorder);
}

Recorder serviceRecorder(const std::string& service) {
    std::lock_guard lock(recordersMutex);
    const auto found = serviceRecorders().find(service);
    // An empty Recorder when none is set; defaultRecorder turns that into an error.
    return found == serviceRecorders().end() ? Recorder() : found->second;
}

Recorder Book::defaultRecorder() const {
    return [](db::Connection& connection, const Exchange& exchange, LedgerEnd end) {
        // Only one service code is written here, by the built-in log writer; every other service
        // needs a recorder set through setServiceRecorder.
        if (exchange.service != "PROTHEUS") {
            const auto recorder = serviceRecorder(exchange.service);
            if (!recorder) throw std::runtime_error("no recorder for the service " + exchange.service);
            return recorder(connection, exchange, end);
        }
        db::Query recurso(connection, qIntegracaoRecursoSQL);
        db::Query log(connection, qIntegracaoLogSQL);
        ProtheusLog writer(connection, recurso, log);
        // The last argument tells the writer whether the status was 2xx.
        writer.record(exchange, end, exchange.status >= 200 && exchange.status <= 299);
    };
}

std::size_t Book::replay() {
    std::vector<Waiting> entries;
    std::vector<std::string> unknowns;
    std::string database, user, password;
    {
        // Everything is copied under the lock and the database work runs without it, so calls are
        // not held up while replay connects.
        std::lock_guard lock(mutex_);
        for (const auto& [id, w] : waiting_) entries.push_back(w);
        unknowns = unknownToTell_;
        database = lastDatabase_, user = lastUser_, password = lastPassword_;
    }
    const auto connect = [](const std::string& d, const std::string& u, const std::string& p) {
        auto connection = std::make_unique<db::Connection>();
        connection->setDatabase(d);
        connection->setUserName(u);
        connection->setPassword(p);
        connection->afterConnect = [](db::Connection& c) { db::enableErpRole(c); };
        return connection;
    };
    for (auto& w : entries) {
        const bool own = !w.user.empty();
        // An entry stored by record carries the caller's login; entries loaded from the journal at
        // start use the last remembered one.
        if (!own && user.empty()) continue;  // no login known yet: the first call brings one
        try {
            auto connection = own ? connect(w.database, w.user, w.password) : connect(database, user, password);
            // A failure leaves the entry waiting for the next turn.
            if (recordNow(*connection, w.exchange, defaultRecorder(), LedgerEnd::KeepAnswer)) continue;
            std::lock_guard lock(mutex_);
            waiting_.erase(w.exchange.id);
            journal_.recorded(w.exchange.id);
            logLine(stderr, LogPriority::Notice,
                    "exchange " + w.exchange.id + " (" + w.exchange.resource + " " + w.exchange.key +
                        ") is recorded in the ERP now");
        } catch (const std::exception&) {
            // Not connected: the next turn of the timer tries again.
        }
    }
    if (!user.empty()) {
        try {
            auto connection = connect(database, user, password);
            // A failure leaves this loop through the catch below: ids not yet written stay queued,
            // and the heartbeat and the expiry are skipped this turn.
            for (const auto& id : unknowns) {
                Exchange e;
                e.id = id;
                ledgerSetState(*connection, e, State::Unknown);
                std::lock_guard lock(mutex_);
                std::erase(unknownToTell_, id);
                journal_.recorded(id);
            }
            // The heartbeat feeds the check other instances fall back on when the life lock cannot
            // answer; rows older than the retry window are expired.
            connection->execute(ledgerHeartbeatSQL, {{"INSTANCE_NAME", options_.instance}, {"NOW", nowSeconds()}});
            connection->execute(ledgerExpireSQL, {{"OLDEST", nowSeconds() - options_.retryWindow.count()}});
        } catch (const std::exception&) {
        }
    }
    std::lock_guard lock(mutex_);
    return waiting_.size() + unknownToTell_.size();
}

void Book::timerLoop() {
    // The pause doubles after each replay that leaves work, up to longestRetry, and goes back to
    // firstRetry once nothing is left: if those were 5 s and 60 s, the pauses would run 5, 10, 20,
    // 40, 60, 60.
    auto pause = options_.firstRetry;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (waiting_.empty() && unknownToTell_.empty()) {
            pause = options_.firstRetry;
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty() || !unknownToTell_.empty(); });
            continue;
        }
        if (changed_.wait_for(lock, pause, [&] { return stopping_; })) break;
        // replay takes mutex_ itself, so the lock must be released around the call.
        lock.unlock();
        const auto left = replay();
        lock.lock();
        pause = left == 0 ? options_.firstRetry : std::min(pause * 2, options_.longestRetry);
    }
}

std::vector<OpenExchange> Book::unrecorded() const {
    std::lock_guard lock(mutex_);
    std::vector<OpenExchange> list;
    const auto now = std::chrono::steady_clock::now();
    // Entries of this instance are never marked uncertain; their age counts from when they began
    // waiting.
    for (const auto& [id, w] : waiting_)
        list.push_back(OpenExchange{w.exchange, options_.instance, false,
                                    std::chrono::duration<double>(now - w.since).count()});
    return list;
}

std::size_t Book::unrecordedCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

double Book::oldestUnrecordedSeconds() const {
    double oldest = 0;
    for (const auto& e : unrecorded()) oldest = std::max(oldest, e.ageSeconds);
    return oldest;
}

std::vector<OpenExchange> Book::openExchanges(db::Connection& connection) const {
    std::vector<OpenExchange> list = unrecorded();
    db::Query query(connection, ledgerOpenSQL);
    query.open();
    const auto now = nowSeconds();
    for (query.first(); !query.eof(); query.next()) {
        const auto id = query.fieldByName("exchange_id").asString();
        // Local waiting entries come first and hide the ledger row of the same exchange.
        if (std::any_of(list.begin(), list.end(), [&](const OpenExchange& o) { return o.exchange.id == id; }))
            continue;
        OpenExchange open;
        open.exchange.id = id;
        open.exchange.service = query.fieldByName("service").asString();
        open.exchange.resource = query.fieldByName("resource_name").asString();
        const auto method = query.fieldByName("method").asString();
        for (const auto verb : {Verb::POST, Verb::PUT, Verb::GET, Verb::DELETE, Verb::PATCH})
            if (method == verbName(verb)) open.exchange.verb = verb;
        open.exchange.key = query.fieldByName("doc_key").asString();
        // An unreadable state string counts as Unknown.
        open.exchange.state = stateOf(query.fieldByName("state").asString()).value_or(State::Unknown);
        open.exchange.repeats = query.fieldByName("repeats_id").asString();
        open.exchange.status =
            query.fieldByName("status").isNull() ? 0 : static_cast<int>(query.fieldByName("status").asInteger());
        open.exchange.answer = query.fieldByName("answer").asString();
        open.instance = query.fieldByName("instance_name").asString();
        // A missing creation time gives age 0; a missing heartbeat is read as 0, which makes now -
        // heartbeat as large as it can be.
        const auto created = query.fieldByName("created_at").isNull() ? now : query.fieldByName("created_at").asInteger();
        const auto heartbeat =
            query.fieldByName("heartbeat_at").isNull() ? 0 : query.fieldByName("heartbeat_at").asInteger();
        open.ageSeconds = static_cast<double>(now - created);
        open.uncertain = open.exchange.state == State::Unknown || now - heartbeat > options_.staleAfter.count();
        list.push_back(std::move(open));
    }
    return list;
}

void Book::markDelivered(db::Connection& connection, const std::string& id) {
    ledgerDelete(connection, id);
    std::lock_guard lock(mutex_);
    // Both methods remove the ledger row; they differ only in how a local waiting entry's journal
    // line is closed: as recorded here, and as failed in allowResend.
    if (waiting_.erase(id) > 0) journal_.recorded(id);
}

void Book::allowResend(db::Connection& connection, const std::string& id) {
    ledgerDelete(connection, id);
    std::lock_guard lock(mutex_);
    if (waiting_.erase(id) > 0) journal_.failed(id);
}

std::uint64_t resentAfterUnknownTotal() { return resentAfterUnknown.load(); }

}  // namespace molvanta::exchange

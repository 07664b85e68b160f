#include "web/http/http_listener.h"

#include "common/address_list.h"
#include "common/exchange_stop.h"
#include "common/settings.h"
#include "web/http/http_answer.h"
#include "web/http/http_connection.h"
#include "web/http/listen_sockets.h"
#include "web/server_hooks.h"
#include "web/web_module_pool.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace molvanta::web {

namespace {

using namespace std::chrono_literals;

// Request threads: far above the 32 web modules, so the 33rd concurrent
// request meets the pool's refusal at once instead of waiting for a thread.
constexpr std::size_t maxRequestThreads = 256;
// After an answer the request thread keeps reading its connection this
// long, so a caller sending request after request is served without a
// hand-over; then the connection goes back to the waiting thread.
constexpr auto lingerTime = 50ms;
// A kept-alive connection may wait this long for the first byte of its next request.
constexpr auto idleTimeout = 15s;
constexpr auto sweepInterval = 100ms;
constexpr auto acceptPause = 100ms;
constexpr std::chrono::milliseconds defaultHeaderTimeout = 5s;
constexpr std::chrono::milliseconds defaultGracePeriod = 10s;
// At a stop, an idle kept-alive connection may still bring one request (a
// caller that sent it as the stop came); after this long without one it
// is closed.
constexpr auto drainQuiet = 250ms;

// Positive seconds, fractions too.
std::chrono::milliseconds secondsSetting(const char* key, std::chrono::milliseconds fallback) {
    return readSeconds("Server", key, fallback, {.fractions = true});
}

// The settings read when the listener starts, and again at a reload.
struct ListenerSettings {
    std::chrono::milliseconds headerTimeout;
    std::chrono::milliseconds grace;
    AddressList trusted;  // [Server] TrustedProxies: balancers whose PROXY header names the caller

    static std::shared_ptr<const ListenerSettings> read() {
        return std::make_shared<const ListenerSettings>(
            ListenerSettings{secondsSetting("HeaderTimeout", defaultHeaderTimeout),
                             secondsSetting("StopGracePeriod", defaultGracePeriod),
                             AddressList(readSetting("Server", "TrustedProxies", ""))});
    }
};

WebResponse busyAnswer() {
    WebResponse answer;
    answer.status = 503;
    answer.body = WebModulePool::busyMessage;
    return answer;
}

// The running listener: one thread waits for requests on every open
// connection and hands each whole request to a request thread.
class Server {
public:
    Server(const std::vector<int>& listening, WebModulePool& pool, std::shared_ptr<const ListenerSettings> settings,
           std::function<void()> alive);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Takes no new connection; the listening sockets may be closed afterwards.
    // Answers from here on close their connections.
    void stopAccepting();
    // Answers the requests already sent, closes idle connections without
    // cutting a request that was on its way, and returns when none is left
    // or the grace period is over.
    void drain();
    void reload(std::shared_ptr<const ListenerSettings> settings);

private:
    std::shared_ptr<const ListenerSettings> settings() const;

    // The waiting thread.
    void waitForRequests();
    void followStop(Clock::time_point now);
    bool drained();
    void acceptAll(int listeningFd);
    void adopt(ConnectionPtr c);
    void onReadable(int fd);
    void handOver(ConnectionPtr c);
    void takeReturned();
    void sweep(Clock::time_point now);
    bool keepWaiting(Connection& c, Clock::time_point now);
    void listenOn(bool on);
    void wake();

    // The request threads.
    void work();
    void serve(ConnectionPtr c);
    bool answer(Connection& c);
    WebResponse dispatch(const WebRequest& request);
    WebResponse observed(const WebRequest& request);
    std::string observedRefusal(const Connection& c, int status, const std::string& reason);
    bool lingerForNext(Connection& c);
    void giveBack(ConnectionPtr c);
    void finish(ConnectionPtr c);

    WebModulePool& pool_;
    const std::vector<int> listening_;
    const std::function<void()> alive_;
    mutable std::mutex settingsMutex_;
    std::shared_ptr<const ListenerSettings> settings_;
    int epoll_ = -1;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};  // no more accepting; answers close
    std::atomic<bool> draining_{false};
    Clock::time_point drainDeadline_;    // set before draining_
    std::unordered_map<int, ConnectionPtr> waiting_;  // the waiting thread's alone
    std::optional<Clock::time_point> acceptPausedUntil_;
    bool listeningOn_ = false;   // the waiting thread's
    bool stopSeen_ = false;      // the waiting thread's
    bool drainSeen_ = false;     // the waiting thread's

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable answered_;
    std::condition_variable acceptStopped_;
    bool acceptingStopped_ = false;
    std::deque<ConnectionPtr> ready_;      // whole requests for the request threads
    std::vector<ConnectionPtr> returned_;  // connections back to the waiting thread
    std::vector<std::thread> workers_;
    std::size_t idleWorkers_ = 0;
    std::size_t inFlight_ = 0;  // requests handed over and not yet answered
    std::set<int> serving_;     // connections held by request threads
    bool workersClosing_ = false;

    std::thread waiter_;
};

Server::Server(const std::vector<int>& listening, WebModulePool& pool,
               std::shared_ptr<const ListenerSettings> settings, std::function<void()> alive)
    : pool_(pool), listening_(listening), alive_(std::move(alive)), settings_(std::move(settings)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0) {
        if (epoll_ >= 0) ::close(epoll_);
        if (wake_ >= 0) ::close(wake_);
        throw std::runtime_error("Cannot start the listener: no event descriptors left");
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    listenOn(true);
    waiter_ = std::thread([this] { waitForRequests(); });
}

std::shared_ptr<const ListenerSettings> Server::settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

void Server::reload(std::shared_ptr<const ListenerSettings> settings) {
    std::lock_guard lock(settingsMutex_);
    settings_ = std::move(settings);
}

void Server::stopAccepting() {
    stopping_ = true;
    wake();
    std::unique_lock lock(mutex_);
    if (waiter_.joinable()) acceptStopped_.wait(lock, [this] { return acceptingStopped_; });
}

void Server::drain() {
    if (!waiter_.joinable()) return;
    stopAccepting();
    drainDeadline_ = Clock::now() + settings()->grace;
    draining_ = true;
    wake();
    waiter_.join();
}

// The requests in progress get what is left of the grace period to deliver
// their answers.
Server::~Server() {
    drain();
    std::unique_lock lock(mutex_);
    answered_.wait_until(lock, drainDeadline_, [this] { return inFlight_ == 0; });
    // Calls still waiting on an outside service, or about to, end now.
    std::optional<ExchangesCalledOff> calledOff;
    if (inFlight_ > 0) calledOff.emplace();
    for (const int fd : serving_) ::shutdown(fd, SHUT_RDWR);
    workersClosing_ = true;
    workAvailable_.notify_all();
    auto workers = std::move(workers_);
    lock.unlock();
    for (auto& worker : workers) worker.join();
    returned_.clear();
    ::close(epoll_);
    ::close(wake_);
}

void Server::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void Server::listenOn(bool on) {
    if (on == listeningOn_) return;
    listeningOn_ = on;
    for (const int fd : listening_) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &event);
    }
}

void Server::waitForRequests() {
    epoll_event events[64];
    auto nextSweep = Clock::now() + sweepInterval;
    for (;;) {
        const int n = ::epoll_wait(epoll_, events, 64, static_cast<int>(sweepInterval.count()));
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
            } else if (std::find(listening_.begin(), listening_.end(), fd) != listening_.end()) {
                if (!stopping_) acceptAll(fd);
            } else {
                onReadable(fd);
            }
        }
        const auto now = Clock::now();
        followStop(now);
        takeReturned();
        if (now >= nextSweep || drainSeen_) {
            sweep(now);
            nextSweep = now + sweepInterval;
        }
        if (drainSeen_ && (drained() || now >= drainDeadline_)) break;
        if (alive_) alive_();
    }
    waiting_.clear();
}

// Connections that arrive once accepting stopped wait in the listening
// socket's backlog, for the next process when the socket is shared.
void Server::followStop(Clock::time_point now) {
    if (stopping_ && !stopSeen_) {
        stopSeen_ = true;
        acceptPausedUntil_.reset();
        listenOn(false);
        std::lock_guard lock(mutex_);
        acceptingStopped_ = true;
        acceptStopped_.notify_all();
    }
    if (draining_ && !drainSeen_) {
        drainSeen_ = true;
        for (auto& [fd, c] : waiting_) c->drainQuietUntil = now + drainQuiet;
    }
}

// Connections in a lingering close need nothing more from this process.
bool Server::drained() {
    if (!std::all_of(waiting_.begin(), waiting_.end(), [](const auto& entry) { return entry.second->closing; }))
        return false;
    std::lock_guard lock(mutex_);
    return inFlight_ == 0 && serving_.empty() && returned_.empty();
}

void Server::acceptAll(int listeningFd) {
    const auto current = settings();
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listeningFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the pending connections wait in the
                // backlog instead of waking this thread in a loop.
                listenOn(false);
                acceptPausedUntil_ = Clock::now() + acceptPause;
            }
            return;
        }
        auto c = std::make_unique<Connection>(fd);
        c->remoteAddress = hostOf(peer, length);
        c->reader.expectProxyHeader(current->trusted.contains(c->remoteAddress));
        c->localPort = localPortOf(fd);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        c->headDeadline = Clock::now() + current->headerTimeout;
        adopt(std::move(c));
    }
}

void Server::adopt(ConnectionPtr c) {
    if (!c->closing) {
        advance(*c, Clock::now(), settings()->headerTimeout);
        if (c->requestRead()) return handOver(std::move(c));
        if (drainSeen_) c->drainQuietUntil = Clock::now() + drainQuiet;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = c->fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &event) != 0) return;  // dropped and closed
    waiting_.emplace(c->fd, std::move(c));
}

void Server::onReadable(int fd) {
    const auto it = waiting_.find(fd);
    if (it == waiting_.end()) return;
    auto& c = *it->second;
    if (c.closing) {
        if (!discardPending(c, Clock::now())) waiting_.erase(it);
        return;
    }
    // A bounded number of reads, so one fast sender cannot hold this thread.
    for (int round = 0; round < 16; ++round) {
        const auto received = receiveOnce(c);
        if (received == Received::Closed) {
            waiting_.erase(it);
            return;
        }
        advance(c, Clock::now(), settings()->headerTimeout);
        if (c.requestRead()) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            auto taken = std::move(it->second);
            waiting_.erase(it);
            return handOver(std::move(taken));
        }
        if (received == Received::Nothing) return;
    }
}

void Server::sweep(Clock::time_point now) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (keepWaiting(*it->second, now)) {
            ++it;
        } else {
            it = waiting_.erase(it);
        }
    }
    if (acceptPausedUntil_ && now >= *acceptPausedUntil_) {
        acceptPausedUntil_.reset();
        if (!stopping_) listenOn(true);
    }
}

// False when the connection is to be closed now. One that timed out or, at
// a stop, stayed idle is answered where needed and closed by lingering.
bool Server::keepWaiting(Connection& c, Clock::time_point now) {
    if (c.closing) return now < c.closeBy;
    const bool quietAtStop = drainSeen_ && !c.reader.started() && c.pending.empty() && now >= c.drainQuietUntil;
    if (!c.expired(now) && !quietAtStop) return true;
    if (c.reader.started() || c.headDeadline <= now) {
        const auto refusal = observedRefusal(c, 408, "Request Timeout");
        [[maybe_unused]] const auto sent = ::send(c.fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    beginLingeringClose(c, now);
    return discardPending(c, now);
}

void Server::takeReturned() {
    std::vector<ConnectionPtr> back;
    {
        std::lock_guard lock(mutex_);
        back.swap(returned_);
    }
    for (auto& c : back) adopt(std::move(c));
}

void Server::handOver(ConnectionPtr c) {
    std::lock_guard lock(mutex_);
    ++inFlight_;
    serving_.insert(c->fd);
    ready_.push_back(std::move(c));
    if (idleWorkers_ < ready_.size() && workers_.size() < maxRequestThreads) {
        workers_.emplace_back([this] { work(); });
    }
    workAvailable_.notify_one();
}

void Server::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        workAvailable_.wait(lock, [this] { return workersClosing_ || !ready_.empty(); });
        --idleWorkers_;
        if (ready_.empty()) return;
        auto c = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        serve(std::move(c));
        lock.lock();
    }
}

// A request that arrived before the connection closes is answered, also
// during a stop (with Connection: close).
void Server::serve(ConnectionPtr c) {
    while (answer(*c)) {
        c->reader.reset();
        c->continueSent = false;
        c->headDeadline = Clock::time_point::max();
        c->idleDeadline = Clock::now() + idleTimeout;
        advance(*c, Clock::now(), settings()->headerTimeout);
        if (!c->requestRead() && !lingerForNext(*c)) break;
        if (!c->requestRead()) return giveBack(std::move(c));
        std::lock_guard lock(mutex_);
        ++inFlight_;
    }
    finish(std::move(c));
}
// True when the connection stays open for the next request.
bool Server::answer(Connection& c) {
    std::string bytes;
    bool keep = false;
    std::shared_ptr<void> instance;
    if (c.reader.state() == RequestReader::State::Refused) {
        bytes = observedRefusal(c, c.reader.refusalStatus(), c.reader.refusalReason());
    } else {
        const SettingsSnapshot settings;
        const auto& head = c.reader.head();
        const auto request = toWebRequest(head, c.remoteAddress, c.localPort);
        auto response = observed(request);
        keep = head.keepAlive && !stopping_;
        bytes = answerBytes(response, head, keep);
        instance = std::move(response.instance);
    }
    const bool written = sendAll(c.fd, bytes);
    instance.reset();  // still counted in flight: a stop waits for it
    std::lock_guard lock(mutex_);
    --inFlight_;
    answered_.notify_all();
    return keep && written;
}

WebResponse Server::dispatch(const WebRequest& request) {
    try {
        const auto module = pool_.acquire();
        if (!module) return busyAnswer();
        return (*module)->dispatch(request);
    } catch (const std::exception& error) {
        return internalErrorPage(error.what(), request.path);
    }
}

// A refused request is counted and logged like any other; its head was not
// read whole, so only the peer is known.
std::string Server::observedRefusal(const Connection& c, int status, const std::string& reason) {
    WebRequest unread;
    unread.method = "-";
    unread.path = "-";
    unread.remoteAddress = c.remoteAddress;
    unread.serverPort = c.localPort;
    WebResponse refused;
    refused.status = status;
    const auto startedAt = std::chrono::system_clock::now();
    for (const auto& observer : serverHooks()->observers) observer(unread, refused, {}, startedAt);
    return refusalBytes(status, reason);
}

// The listener's own handlers answer first, then the web modules; the
// observers are told of the exchange.
WebResponse Server::observed(const WebRequest& request) {
    const auto hooks = serverHooks();
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = Clock::now();
    std::optional<WebResponse> answer;
    for (const auto& handler : hooks->beforeModule) {
        if ((answer = handler(request, pool_))) break;
    }
    WebResponse response = answer ? std::move(*answer) : dispatch(request);
    const auto duration = Clock::now() - started;
    for (const auto& observer : hooks->observers) observer(request, response, duration, startedAt);
    return response;
}

// Reads the connection for a short while; false when it closed or failed.
// At a stop the connection goes back to the waiting thread, which gives a
// request still on its way a moment to arrive.
bool Server::lingerForNext(Connection& c) {
    const auto until = Clock::now() + lingerTime;
    while (!c.requestRead() && !stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return true;
        pollfd p{c.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (receiveOnce(c) == Received::Closed) return false;
        advance(c, Clock::now(), settings()->headerTimeout);
    }
    return true;
}

void Server::giveBack(ConnectionPtr c) {
    {
        std::lock_guard lock(mutex_);
        serving_.erase(c->fd);
        returned_.push_back(std::move(c));
    }
    wake();
}

// The waiting thread finishes the lingering close, unless the caller has
// closed already. Leaves serving_ in the same step, so a stop never shuts
// down a descriptor number that was already reused.
void Server::finish(ConnectionPtr c) {
    const auto now = Clock::now();
    beginLingeringClose(*c, now);
    const bool open = discardPending(*c, now);
    {
        std::lock_guard lock(mutex_);
        serving_.erase(c->fd);
        if (open) returned_.push_back(std::move(c));
    }
    if (open) wake();
    c.reset();
}

}  // namespace

struct HttpListener::Impl {
    std::mutex mutex;  // start and stop
    int defaultPort = 8080;
    std::atomic<bool> active{false};
    std::atomic<int> boundPort{0};
    WebModulePool pool;
    std::vector<Poco::Net::ServerSocket> sockets;
    std::vector<int> inherited;  // the service manager's; never closed here
    std::function<void()> alive;
    std::unique_ptr<Server> server;

    void bindSockets() {
        if (!inherited.empty()) {
            boundPort = localPortOf(inherited.front());
            return;
        }
        const auto addresses = configuredListenAddresses();
        if (addresses.empty()) return bindEveryAddress();
        for (const auto& address : addresses) sockets.push_back(listenAt(address, defaultPort));
        boundPort = sockets.front().address().port();
    }

    void bindEveryAddress() {
        auto v4 = listenIPv4(defaultPort);
        const int port = v4.address().port();
        auto v6 = listenIPv6(port);  // throws before anything is kept: v4 closes with it
        sockets.push_back(std::move(v4));
        if (v6) sockets.push_back(std::move(*v6));
        boundPort = port;
    }

    void startServer() {
        std::vector<int> listening = inherited;
        for (auto& socket : sockets) {
            socket.setBlocking(false);
            listening.push_back(socket.impl()->sockfd());
        }
        server = std::make_unique<Server>(listening, pool, ListenerSettings::read(), alive);
    }

    void stopServer() {
        if (server) server->stopAccepting();
        // New callers are refused while the calls in progress finish; on the
        // service manager's sockets they wait for the next process instead.
        sockets.clear();
        server.reset();
        boundPort = 0;
    }
};

HttpListener::HttpListener() : impl_(std::make_unique<Impl>()) {}

HttpListener::~HttpListener() { stop(); }

bool HttpListener::active() const { return impl_->active; }

void HttpListener::setDefaultPort(int port) {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultPort = port;
}

int HttpListener::defaultPort() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->defaultPort;
}

void HttpListener::start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->active) return;
    impl_->bindSockets();
    try {
        impl_->startServer();
    } catch (...) {
        impl_->stopServer();
        throw;
    }
    impl_->active = true;
}

void HttpListener::stop() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->active) return;
    impl_->stopServer();
    impl_->active = false;
}

int HttpListener::boundPort() const { return impl_->boundPort; }

void HttpListener::useSockets(std::vector<int> listening) {
    std::lock_guard lock(impl_->mutex);
    for (const int fd : listening) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    impl_->inherited = std::move(listening);
}

void HttpListener::setAliveSignal(std::function<void()> signal) {
    std::lock_guard lock(impl_->mutex);
    impl_->alive = std::move(signal);
}

void HttpListener::reload() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->server) impl_->server->reload(ListenerSettings::read());
}

}  // namespace molvanta::web

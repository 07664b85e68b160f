#include "web/http/http_transport.h"

#include "common/exchange_stop.h"
#include "common/settings.h"
#include "web/http/accept_loop.h"
#include "web/http/connection_timeouts.h"
#include "web/http/http_answer.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <stdexcept>

namespace molvanta::web {

namespace {

using namespace std::chrono_literals;

// Request threads: far above the 32 web modules, so the 33rd concurrent
// request meets the pool's refusal instead of waiting for a thread.
constexpr std::size_t maxRequestThreads = 256;
constexpr auto sweepInterval = 100ms;
// While every request thread is busy, the waiting thread looks this often
// whether they still are; one that stayed busy this long is taken to wait
// on something, and another thread starts.
constexpr auto busyCheck = 5ms;
constexpr auto acceptPause = 100ms;

std::size_t cores() { return std::max(2u, std::thread::hardware_concurrency()); }

int eventDescriptor() { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

void watch(int epoll, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

void signal(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(eventFd, &one, sizeof one);
}

}  // namespace

HttpTransport::HttpTransport(const std::vector<int>& listening, RequestHandler& handler,
                             std::shared_ptr<const ListenerSettings> settings, std::function<void()> alive)
    : handler_(handler),
      listening_(listening),
      alive_(std::move(alive)),
      settings_(std::move(settings)),
      threads_([this] { readRequests(); }, cores(), maxRequestThreads) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    connections_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventDescriptor();
    closeThreads_ = eventDescriptor();
    if (epoll_ < 0 || connections_ < 0 || wake_ < 0 || closeThreads_ < 0) {
        for (const int fd : {epoll_, connections_, wake_, closeThreads_})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error("Cannot start the listener: no event descriptors left");
    }
    watch(epoll_, wake_);
    watch(connections_, closeThreads_);  // level-triggered: every thread sees it
    listenOn(true);
    threads_.startFirst();
    waiter_ = std::thread([this] { waitForEvents(); });
}

void HttpTransport::reload(std::shared_ptr<const ListenerSettings> settings) { settings_.replace(std::move(settings)); }

void HttpTransport::stopAccepting() {
    stopping_ = true;
    wake();
    std::unique_lock lock(acceptMutex_);
    if (waiter_.joinable()) acceptStopped_.wait(lock, [this] { return acceptingStopped_; });
}

void HttpTransport::drain() {
    if (!waiter_.joinable()) return;
    stopAccepting();
    drainDeadline_ = Clock::now() + settings_.get()->grace;
    draining_ = true;
    wake();
    waiter_.join();
}

HttpTransport::~HttpTransport() {
    drain();
    // Calls still waiting on an outside service after the grace period, or
    // about to start one, end now.
    std::optional<ExchangesCalledOff> calledOff;
    if (!inProgress_.waitAnswered(drainDeadline_)) calledOff.emplace();
    inProgress_.cutHeld();
    signal(closeThreads_);
    threads_.join();
    {
        std::lock_guard lock(waitingMutex_);
        waiting_.clear();
    }
    for (const int fd : {epoll_, connections_, wake_, closeThreads_}) ::close(fd);
}

void HttpTransport::wake() { signal(wake_); }

void HttpTransport::listenOn(bool on) {
    if (on == listeningOn_) return;
    listeningOn_ = on;
    for (const int fd : listening_) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &event);
    }
}

void HttpTransport::waitForEvents() {
    epoll_event events[64];
    auto nextSweep = Clock::now() + sweepInterval;
    for (;;) {
        const auto timeout = threads_.allBusy() ? busyCheck : sweepInterval;
        const int n = ::epoll_wait(epoll_, events, 64, static_cast<int>(timeout.count()));
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
            } else if (!stopping_) {
                accept(fd);
            }
        }
        const auto now = Clock::now();
        followStop(now);
        threads_.startIfBusySince(now - busyCheck);
        if (now >= nextSweep || drainSeen_) {
            sweep(now);
            nextSweep = now + sweepInterval;
        }
        if (drainSeen_ && (drained() || now >= drainDeadline_)) break;
        if (alive_) alive_();
    }
    std::lock_guard lock(waitingMutex_);
    waiting_.clear();
}

// Connections that arrive once accepting stopped wait in the listening
// socket's backlog, for the next process when the socket is shared.
void HttpTransport::followStop(Clock::time_point now) {
    if (stopping_ && !stopSeen_) {
        stopSeen_ = true;
        acceptPausedUntil_.reset();
        listenOn(false);
        std::lock_guard lock(acceptMutex_);
        acceptingStopped_ = true;
        acceptStopped_.notify_all();
    }
    if (draining_ && !drainSeen_) {
        drainSeen_ = true;
        std::lock_guard lock(waitingMutex_);
        drainStarted_ = true;
        for (auto& [fd, c] : waiting_) c->drainQuietUntil = now + drainQuiet;
    }
}

// Connections in a lingering close need nothing more from this process.
bool HttpTransport::drained() {
    std::lock_guard lock(waitingMutex_);
    if (!std::all_of(waiting_.begin(), waiting_.end(), [](const auto& entry) { return entry.second->closing; }))
        return false;
    return inProgress_.settled();
}

// Out of descriptors, the pending connections wait in the backlog instead
// of waking this thread in a loop.
void HttpTransport::accept(int listeningFd) {
    const auto outcome = acceptWaiting(listeningFd, *settings_.get(), [this](ConnectionPtr c) { park(std::move(c)); });
    if (outcome == AcceptOutcome::OutOfDescriptors) {
        listenOn(false);
        acceptPausedUntil_ = Clock::now() + acceptPause;
    }
}

void HttpTransport::sweep(Clock::time_point now) {
    {
        std::lock_guard lock(waitingMutex_);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (keepWaiting(*it->second, now)) {
                ++it;
            } else {
                it = waiting_.erase(it);
            }
        }
    }
    if (acceptPausedUntil_ && now >= *acceptPausedUntil_) {
        acceptPausedUntil_.reset();
        if (!stopping_) listenOn(true);
    }
}

// False when the connection is to be closed now. One that timed out or, at
// a stop, stayed idle is answered where needed and closed by lingering.
bool HttpTransport::keepWaiting(Connection& c, Clock::time_point now) {
    switch (waitVerdict(c, now, drainSeen_)) {
    case WaitVerdict::Keep:
        return true;
    case WaitVerdict::Drop:
        return false;
    case WaitVerdict::TimedOut: {
        const auto refusal = observedRefusal(c, 408, "Request Timeout");
        [[maybe_unused]] const auto sent = ::send(c.fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
    }
    case WaitVerdict::CloseIdle:
        break;
    }
    beginLingeringClose(c, now);
    return discardPending(c, now);
}

// Registered before it is armed, so the thread that takes its event finds
// it; one-shot, so no other thread takes it while one holds it.
// At a stop, a connection that has just been answered, or that a request
// thread held when the stop came, gets its quiet time from here.
void HttpTransport::park(ConnectionPtr c, bool answered) {
    const int fd = c->fd;
    {
        std::lock_guard lock(waitingMutex_);
        if (drainStarted_ && !c->closing && (answered || c->drainQuietUntil == Clock::time_point::max()))
            c->drainQuietUntil = Clock::now() + drainQuiet;
        auto& slot = waiting_[fd];
        slot = std::move(c);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = fd;
        if (::epoll_ctl(connections_, EPOLL_CTL_MOD, fd, &event) != 0 &&
            ::epoll_ctl(connections_, EPOLL_CTL_ADD, fd, &event) != 0) {
            inProgress_.release(fd);
            waiting_.erase(fd);  // closes it
            return;
        }
        inProgress_.release(fd);
    }
    if (draining_) wake();
}

void HttpTransport::drop(ConnectionPtr c) {
    inProgress_.release(c->fd);
    c.reset();
    if (draining_) wake();
}

void HttpTransport::readRequests() {
    epoll_event event{};
    for (;;) {
        threads_.waiting();
        const int n = ::epoll_wait(connections_, &event, 1, -1);
        threads_.working(Clock::now());
        if (n < 0 && errno != EINTR) return;
        if (n <= 0) continue;
        if (event.data.fd == closeThreads_) return;
        onReadable(event.data.fd);
    }
}

void HttpTransport::onReadable(int fd) {
    ConnectionPtr c;
    {
        std::lock_guard lock(waitingMutex_);
        const auto it = waiting_.find(fd);
        if (it == waiting_.end()) return;  // closed by a time-out meanwhile
        c = std::move(it->second);
        waiting_.erase(it);
        inProgress_.hold(fd);
    }
    if (c->closing) {
        if (discardPending(*c, Clock::now())) return park(std::move(c));
        return drop(std::move(c));
    }
    // A bounded number of reads, so one fast sender cannot hold this thread.
    for (int round = 0; round < 16; ++round) {
        const auto received = receiveOnce(*c);
        if (received == Received::Closed) return drop(std::move(c));
        advance(*c, Clock::now(), settings_.get()->headerTimeout);
        if (c->requestRead()) {
            inProgress_.requestStarted();
            return serve(std::move(c));
        }
        if (received == Received::Nothing) break;
    }
    park(std::move(c));
}

// A request that arrived before the connection closes is answered, also
// during a stop (with Connection: close). The requests a caller sent ahead
// are answered in turn; then the connection waits for its next bytes.
void HttpTransport::serve(ConnectionPtr c) {
    while (answer(*c)) {
        awaitNextRequest(*c, Clock::now());
        advance(*c, Clock::now(), settings_.get()->headerTimeout);
        if (!c->requestRead()) return park(std::move(c), true);
        inProgress_.requestStarted();
    }
    finish(std::move(c));
}

// True when the connection stays open for the next request.
bool HttpTransport::answer(Connection& c) {
    std::string bytes;
    bool keep = false;
    std::shared_ptr<void> instance;
    if (c.reader.state() == RequestReader::State::Refused) {
        bytes = observedRefusal(c, c.reader.refusalStatus(), c.reader.refusalReason());
    } else {
        const SettingsSnapshot settings;
        const auto& head = c.reader.head();
        const auto request = toWebRequest(head, c.remoteAddress, c.localPort);
        auto response = handler_.handle(request);
        keep = head.keepAlive && !stopping_;
        bytes = answerBytes(response, head, keep);
        instance = std::move(response.instance);
    }
    const bool written = sendAll(c.fd, bytes);
    instance.reset();  // still counted in flight: a stop waits for it
    inProgress_.answered();
    return keep && written;
}

// A refused request is counted and logged like any other; its head was not
// read whole, so only the peer is known.
std::string HttpTransport::observedRefusal(const Connection& c, int status, const std::string& reason) {
    WebRequest unread;
    unread.method = "-";
    unread.path = "-";
    unread.remoteAddress = c.remoteAddress;
    unread.serverPort = c.localPort;
    WebResponse refused;
    refused.status = status;
    handler_.refused(unread, refused, std::chrono::system_clock::now());
    return refusalBytes(status, reason);
}

// The lingering close goes on among the waiting connections, unless the
// caller has closed already.
void HttpTransport::finish(ConnectionPtr c) {
    const auto now = Clock::now();
    beginLingeringClose(*c, now);
    if (discardPending(*c, now)) return park(std::move(c));
    drop(std::move(c));
}

}  // namespace molvanta::web

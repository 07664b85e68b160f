#include "web/http/http_transport.h"

#include "web/http/accept_loop.h"
#include "web/http/connection_timeouts.h"
#include "web/http/http_answer.h"
#include "common/settings.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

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
constexpr auto sweepInterval = 100ms;
constexpr auto acceptPause = 100ms;

}  // namespace

HttpTransport::HttpTransport(const std::vector<int>& listening, RequestHandler& handler,
                             std::shared_ptr<const ListenerSettings> settings, std::function<void()> alive)
    : handler_(handler),
      listening_(listening),
      alive_(std::move(alive)),
      settings_(std::move(settings)),
      workers_([this](ConnectionPtr c) { serve(std::move(c)); }, maxRequestThreads) {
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
    inProgress_.waitAnswered(drainDeadline_);
    inProgress_.cutHeld();
    workers_.close();
    inProgress_.dropReturned();
    ::close(epoll_);
    ::close(wake_);
}

void HttpTransport::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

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

void HttpTransport::waitForRequests() {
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
                if (!stopping_) accept(fd);
            } else {
                onReadable(fd);
            }
        }
        const auto now = Clock::now();
        followStop(now);
        for (auto& c : inProgress_.takeReturned()) adopt(std::move(c));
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
        for (auto& [fd, c] : waiting_) c->drainQuietUntil = now + drainQuiet;
    }
}

// Connections in a lingering close need nothing more from this process.
bool HttpTransport::drained() {
    if (!std::all_of(waiting_.begin(), waiting_.end(), [](const auto& entry) { return entry.second->closing; }))
        return false;
    return inProgress_.settled();
}

// Out of descriptors, the pending connections wait in the backlog instead
// of waking this thread in a loop.
void HttpTransport::accept(int listeningFd) {
    const auto outcome = acceptWaiting(listeningFd, *settings_.get(), [this](ConnectionPtr c) { adopt(std::move(c)); });
    if (outcome == AcceptOutcome::OutOfDescriptors) {
        listenOn(false);
        acceptPausedUntil_ = Clock::now() + acceptPause;
    }
}

void HttpTransport::adopt(ConnectionPtr c) {
    if (!c->closing) {
        advance(*c, Clock::now(), settings_.get()->headerTimeout);
        if (c->requestRead()) return handOver(std::move(c));
        if (drainSeen_) c->drainQuietUntil = Clock::now() + drainQuiet;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = c->fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &event) != 0) return;  // dropped and closed
    waiting_.emplace(c->fd, std::move(c));
}

void HttpTransport::onReadable(int fd) {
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
        advance(c, Clock::now(), settings_.get()->headerTimeout);
        if (c.requestRead()) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            auto taken = std::move(it->second);
            waiting_.erase(it);
            return handOver(std::move(taken));
        }
        if (received == Received::Nothing) return;
    }
}

void HttpTransport::sweep(Clock::time_point now) {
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

void HttpTransport::handOver(ConnectionPtr c) {
    inProgress_.handedOver(c->fd);
    workers_.handOver(std::move(c));
}

// A request that arrived before the connection closes is answered, also
// during a stop (with Connection: close).
void HttpTransport::serve(ConnectionPtr c) {
    while (answer(*c)) {
        awaitNextRequest(*c, Clock::now());
        advance(*c, Clock::now(), settings_.get()->headerTimeout);
        if (!c->requestRead() && !lingerForNext(*c)) break;
        if (!c->requestRead()) return giveBack(std::move(c));
        inProgress_.nextRequest();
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

// Reads the connection for a short while; false when it closed or failed.
// At a stop the connection goes back to the waiting thread, which gives a
// request still on its way a moment to arrive.
bool HttpTransport::lingerForNext(Connection& c) {
    const auto until = Clock::now() + lingerTime;
    while (!c.requestRead() && !stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return true;
        pollfd p{c.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (receiveOnce(c) == Received::Closed) return false;
        advance(c, Clock::now(), settings_.get()->headerTimeout);
    }
    return true;
}

void HttpTransport::giveBack(ConnectionPtr c) {
    const int fd = c->fd;
    inProgress_.release(fd, std::move(c));
    wake();
}

// The waiting thread finishes the lingering close, unless the caller has
// closed already.
void HttpTransport::finish(ConnectionPtr c) {
    const auto now = Clock::now();
    beginLingeringClose(*c, now);
    const bool open = discardPending(*c, now);
    const int fd = c->fd;
    inProgress_.release(fd, open ? std::move(c) : nullptr);
    if (open) wake();
    c.reset();
}

}  // namespace molvanta::web

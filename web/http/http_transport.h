#pragma once

#include "web/http/drain.h"
#include "web/http/http_connection.h"
#include "web/http/listener_settings.h"
#include "web/http/request_handler.h"
#include "web/http/request_threads.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace molvanta::web {

// The running transport. The waiting thread accepts, keeps the time-outs
// and follows a stop; the request threads wait together for bytes on the
// open connections, and the one that reads a whole request answers it
// itself, then goes back to waiting: a kept-alive connection costs no
// hand-over between threads and no poll of its own. Idle and slow
// connections hold no thread. It asks the handler for every answer and
// knows nothing of what answers.
class HttpTransport {
public:
    HttpTransport(const std::vector<int>& listening, RequestHandler& handler,
                  std::shared_ptr<const ListenerSettings> settings, std::function<void()> alive);
    // Drains (see drain()), then gives the requests in progress what is left
    // of the grace period to deliver their answers and cuts the rest.
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Takes no new connection; the listening sockets may be closed afterwards.
    // Answers from here on close their connections.
    void stopAccepting();
    // Answers the requests already sent, closes idle connections without
    // cutting a request that was on its way, and returns when none is left
    // or the grace period ([Server] StopGracePeriod) is over.
    void drain();
    void reload(std::shared_ptr<const ListenerSettings> settings);

private:
    // The waiting thread.
    void waitForEvents();
    void followStop(Clock::time_point now);
    bool drained();
    void accept(int listeningFd);
    void sweep(Clock::time_point now);
    bool keepWaiting(Connection& c, Clock::time_point now);
    void listenOn(bool on);
    void wake();

    // The request threads.
    void readRequests();
    void onReadable(int fd);
    void serve(ConnectionPtr c);
    bool answer(Connection& c);
    std::string observedRefusal(const Connection& c, int status, const std::string& reason);
    void finish(ConnectionPtr c);

    // Either: a connection goes (back) to wait for its next bytes, or closes.
    void park(ConnectionPtr c, bool answered = false);
    void drop(ConnectionPtr c);

    RequestHandler& handler_;
    const std::vector<int> listening_;
    const std::function<void()> alive_;
    CurrentSettings settings_;
    int epoll_ = -1;        // the waiting thread's: listening sockets, wake_
    int connections_ = -1;  // the request threads': the open connections (one-shot), closeThreads_
    int wake_ = -1;
    int closeThreads_ = -1;
    std::atomic<bool> stopping_{false};  // no more accepting; answers close
    std::atomic<bool> draining_{false};
    Clock::time_point drainDeadline_;    // set before draining_
    std::optional<Clock::time_point> acceptPausedUntil_;
    bool listeningOn_ = false;   // the waiting thread's
    bool stopSeen_ = false;      // the waiting thread's
    bool drainSeen_ = false;     // the waiting thread's

    // The connections no request thread holds, waiting for bytes, the end
    // of a time-out or of a lingering close.
    std::mutex waitingMutex_;
    std::unordered_map<int, ConnectionPtr> waiting_;
    bool drainStarted_ = false;  // under waitingMutex_

    std::mutex acceptMutex_;
    std::condition_variable acceptStopped_;
    bool acceptingStopped_ = false;

    Drain inProgress_;
    RequestThreads threads_;
    std::thread waiter_;
};

}  // namespace molvanta::web

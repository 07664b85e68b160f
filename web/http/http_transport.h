#pragma once

#include "web/http/drain.h"
#include "web/http/http_connection.h"
#include "web/http/listener_settings.h"
#include "web/http/request_handler.h"
#include "web/http/worker_pool.h"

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

// The running transport: one thread waits for requests on every open
// connection and hands each whole request to a request thread, which asks
// the handler for its answer. It knows nothing of what answers.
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
    void waitForRequests();
    void followStop(Clock::time_point now);
    bool drained();
    void accept(int listeningFd);
    void adopt(ConnectionPtr c);
    void onReadable(int fd);
    void handOver(ConnectionPtr c);
    void sweep(Clock::time_point now);
    bool keepWaiting(Connection& c, Clock::time_point now);
    void listenOn(bool on);
    void wake();

    // The request threads.
    void serve(ConnectionPtr c);
    bool answer(Connection& c);
    std::string observedRefusal(const Connection& c, int status, const std::string& reason);
    bool lingerForNext(Connection& c);
    void giveBack(ConnectionPtr c);
    void finish(ConnectionPtr c);

    RequestHandler& handler_;
    const std::vector<int> listening_;
    const std::function<void()> alive_;
    CurrentSettings settings_;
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

    std::mutex acceptMutex_;
    std::condition_variable acceptStopped_;
    bool acceptingStopped_ = false;

    Drain inProgress_;
    WorkerPool workers_;
    std::thread waiter_;
};

}  // namespace molvanta::web

/*
 * Accepts every connection waiting in the backlog in one call and prepares each one before handing
 * it to `adopt`. The loop ends only when the kernel reports an empty backlog or no free
 * descriptors.
 */
#include "web/http/accept_loop.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace molvanta::web {

AcceptOutcome acceptWaiting(int listeningFd, const ListenerSettings& settings,
                            const std::function<void(ConnectionPtr)>& adopt) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listeningFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal, or a client that gave up before it was accepted, does not end the round;
            // the next waiting connection is tried.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                return AcceptOutcome::OutOfDescriptors;
            // Any other error, including the would-block error of an empty non-blocking backlog,
            // ends the round.
            return AcceptOutcome::AllTaken;
        }
        auto c = std::make_unique<Connection>(fd);
        c->remoteAddress = hostOf(peer, length);
        // The trusted set is checked against the connecting address before the reader sees a byte,
        // so a PROXY header is expected only from those peers.
        c->reader.expectProxyHeader(settings.trusted.contains(c->remoteAddress));
        c->localPort = localPortOf(fd);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The head's time-out runs from the accept, so a client that connects and sends nothing is
        // answered 408 once it passes.
        c->headDeadline = Clock::now() + settings.headerTimeout;
        adopt(std::move(c));
    }
}

}  // namespace molvanta::web

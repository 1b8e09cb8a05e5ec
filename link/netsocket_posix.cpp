// SPDX-License-Identifier: GPL-3.0-or-later
#include "netsocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "netaccount.h"

namespace led {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds to the deadline, rounded up so that a wait does not end just short of it. The value
// is clamped to 0..1,000,000 so that it fits poll's int. A passed deadline gives 0, so poll
// returns at once.
int Left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000000));
}

// Connects one address within the time; the descriptor, or -1 with error set.
int ConnectOne(const addrinfo& address, std::chrono::milliseconds timeout, int& error) {
    // The socket is non-blocking so that connect returns EINPROGRESS and the wait can be bounded.
    // SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            ::close(fd);
            return -1;
        }
        // The deadline is fixed once, so a poll restarted after EINTR does not lengthen the whole
        // wait.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, Left(deadline));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // A poll that returned 0 ran out of time. ETIMEDOUT then makes Connect choose the
                // "no answer" wording.
                error = n == 0 ? ETIMEDOUT : errno;
                ::close(fd);
                return -1;
            }
            break;
        }
        // POLLOUT only says the attempt ended. SO_ERROR tells whether it succeeded, for example
        // ECONNREFUSED for a refused port.
        int result = 0;
        socklen_t size = sizeof result;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0 || result != 0) {
            // If getsockopt itself fails, result stays 0 and errno gives the reason.
            error = result != 0 ? result : errno;
            ::close(fd);
            return -1;
        }
    }
    // A request is a few bytes waiting for its answer: they leave at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

// No wait for unacknowledged bytes here: the descriptor is closed at once.
NetSocket::~NetSocket() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

void NetSocket::Connect(const std::string& host, const std::string& service,
                        const std::string& server, std::chrono::milliseconds timeout) {
    // Any earlier connection is dropped without waiting.
    Close(std::chrono::milliseconds(0));
    server_ = server;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV takes service only as a port number, with no service-name lookup.
    // AI_ADDRCONFIG returns only the address families this host has configured.
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        status != 0) {
        // Only EAI_SYSTEM carries an errno; other failures report error 0 with gai_strerror's
        // text.
        const int error = status == EAI_SYSTEM ? errno : 0;
        const bool unknown = status == EAI_NONAME || status == EAI_NODATA || status == EAI_FAIL;
        throw ECommError(comm::kOpen, error,
                         net::NameFailure(host, unknown, ::gai_strerror(status)));
    }
    // error keeps the last address's failure, so the message gives why the last address failed.
    // Each address gets the full timeout, so three silent addresses with 5000 ms take about 15 s.
    int error = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (const int fd = ConnectOne(*a, timeout, error); fd >= 0) {
            ::freeaddrinfo(found);
            handle_ = fd;
            return;
        }
    }
    ::freeaddrinfo(found);
    throw ECommError(comm::kOpen, error,
                     net::ConnectFailure(server, error == ECONNREFUSED, error == ETIMEDOUT, timeout,
                                         std::strerror(error)));
}

void NetSocket::Send(const std::uint8_t* data, std::size_t count, std::chrono::milliseconds bound) {
    const int fd = static_cast<int>(handle_);
    // The bound covers the whole send, not each partial send.
    const auto deadline = Clock::now() + bound;
    std::size_t done = 0;
    while (done < count) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE. MSG_DONTWAIT
        // keeps a full buffer from blocking past the deadline.
        const ssize_t n = ::send(fd, data + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int error = errno;
            throw ECommError(comm::kWrite, error, net::LostFailure(server_, std::strerror(error)));
        }
        // The buffer is full: wait for room, at most 1 s per poll, and then try the send again.
        const int left = Left(deadline);
        if (left <= 0) {
            throw ECommError(comm::kWrite, ETIMEDOUT, net::StalledFailure(server_, bound));
        }
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, std::min(left, 1000)); // an error shows in the next send
    }
}

long NetSocket::Receive(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(handle_), buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            return static_cast<long>(n);
        }
        // recv returning 0 is the server's orderly close, reported as -1.
        if (n == 0) {
            return -1;
        }
        if (errno == EINTR) {
            continue;
        }
        // Nothing has arrived yet, which is not an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        const int error = errno;
        throw ECommError(comm::kRead, error, net::LostFailure(server_, std::strerror(error)));
    }
}

bool NetSocket::WaitReadable(std::chrono::milliseconds timeout) const noexcept {
    if (handle_ < 0) {
        // With no connection it sleeps the whole time, so callers that loop on it do not spin.
        std::this_thread::sleep_for(timeout);
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{static_cast<int>(handle_), POLLIN, 0};
        const int n = ::poll(&p, 1, Left(deadline));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // poll also reports a hang-up or error, so true can mean the connection ended; Receive
        // then tells which.
        return n > 0;
    }
}

int NetSocket::Unacknowledged() const noexcept {
    int count = 0;
    // SIOCOUTQ gives the bytes in the send queue not yet acknowledged. A closed handle or a failed
    // ioctl counts as 0.
    if (handle_ < 0 || ::ioctl(static_cast<int>(handle_), SIOCOUTQ, &count) != 0) {
        return 0;
    }
    return std::max(count, 0);
}

void NetSocket::Close(std::chrono::milliseconds bound) noexcept {
    if (handle_ < 0) {
        return;
    }
    // What the server has not yet acknowledged would be lost if the close reset the
    // connection (it does when answers are still unread).
    const auto deadline = Clock::now() + bound;
    // The queue is checked every 2 ms until it drains or bound passes; a bound of 0 closes at
    // once.
    while (Unacknowledged() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(static_cast<int>(handle_));
    // -1 makes IsOpen false and a second Close do nothing.
    handle_ = -1;
}

} // namespace led

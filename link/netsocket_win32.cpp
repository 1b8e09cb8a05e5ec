// SPDX-License-Identifier: GPL-3.0-or-later
#include "netsocket.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "netaccount.h"

namespace led {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds to the deadline, rounded up and clamped to 0..1,000,000 to fit an int timeout. A
// passed deadline gives 0.
int Left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000000));
}

// Winsock is started once for the program's life.
void StartWinsock() {
    // call_once makes the first Connect start Winsock 2.2, even from several threads; later calls
    // do nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Winsock error codes are system error codes, so system_category gives their text.
std::string SystemText(int error) {
    return std::system_category().message(error);
}

// One address: the socket, or INVALID_SOCKET with error set to the Winsock error.
SOCKET ConnectOne(const addrinfo& address, std::chrono::milliseconds timeout, int& error) {
    const SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    // Winsock sockets start out blocking. FIONBIO makes connect return WSAEWOULDBLOCK, so select
    // can bound the wait. It also makes the later send and recv return at once.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            error = ::WSAGetLastError();
            ::closesocket(s);
            return INVALID_SOCKET;
        }
        // select, not WSAPoll: before Windows 10 2004 WSAPoll never reports a
        // connection refused, which would then read as no answer. A failed connect
        // shows in the exception set, a made one in the write set.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        // The timeout is split into seconds and microseconds: 5000 ms gives {5, 0}, and 1500 ms
        // gives {1, 500000}.
        timeval limit{static_cast<long>(timeout.count() / 1000),
                      static_cast<long>(timeout.count() % 1000 * 1000)};
        // Winsock ignores select's first argument. Unlike the POSIX wait, this single call covers
        // the whole timeout.
        const int n = ::select(0, nullptr, &writable, &failed, &limit);
        if (n <= 0) {
            // 0 ready sockets means the time ran out. WSAETIMEDOUT then makes Connect choose the
            // "no answer" wording.
            error = n == 0 ? WSAETIMEDOUT : ::WSAGetLastError();
            ::closesocket(s);
            return INVALID_SOCKET;
        }
        // SO_ERROR tells whether the ready socket connected or failed, for example
        // WSAECONNREFUSED.
        int result = 0;
        int size = sizeof result;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &size) != 0 ||
            result != 0) {
            error = result != 0 ? result : ::WSAGetLastError();
            ::closesocket(s);
            return INVALID_SOCKET;
        }
    }
    // TCP_NODELAY sends a short request at once instead of holding it back to join later bytes.
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}

} // namespace

// The socket is closed at once, without the graceful shutdown Close does.
NetSocket::~NetSocket() {
    if (handle_ >= 0) {
        ::closesocket(static_cast<SOCKET>(handle_));
    }
}

void NetSocket::Connect(const std::string& host, const std::string& service,
                        const std::string& server, std::chrono::milliseconds timeout) {
    // Winsock must be started before getaddrinfo and socket can be used.
    StartWinsock();
    Close(std::chrono::milliseconds(0));
    server_ = server;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // Unlike the POSIX version, there is no AI_ADDRCONFIG, so every address family the name has is
    // tried.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        status != 0) {
        // getaddrinfo here returns a Winsock error code, so status serves both as the error and
        // for its text.
        const bool unknown = status == WSAHOST_NOT_FOUND || status == WSANO_DATA;
        throw ECommError(comm::kOpen, status, net::NameFailure(host, unknown, SystemText(status)));
    }
    // error keeps the last address's failure. Each address gets the full timeout.
    int error = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (const SOCKET s = ConnectOne(*a, timeout, error); s != INVALID_SOCKET) {
            ::freeaddrinfo(found);
            handle_ = static_cast<long long>(s);
            return;
        }
    }
    ::freeaddrinfo(found);
    throw ECommError(comm::kOpen, error,
                     net::ConnectFailure(server, error == WSAECONNREFUSED, error == WSAETIMEDOUT,
                                         timeout, SystemText(error)));
}

void NetSocket::Send(const std::uint8_t* data, std::size_t count, std::chrono::milliseconds bound) {
    const auto s = static_cast<SOCKET>(handle_);
    // The bound covers the whole send, not each partial send.
    const auto deadline = Clock::now() + bound;
    std::size_t done = 0;
    while (done < count) {
        // Each send takes at most 1 << 20 = 1,048,576 bytes, so the count fits send's int length.
        const int chunk = static_cast<int>(std::min<std::size_t>(count - done, 1 << 20));
        const int n = ::send(s, reinterpret_cast<const char*>(data + done), chunk, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int error = ::WSAGetLastError();
        // WSAEWOULDBLOCK means the buffer is full, which calls for a wait, not an error.
        if (n < 0 && error != WSAEWOULDBLOCK) {
            throw ECommError(comm::kWrite, error, net::LostFailure(server_, SystemText(error)));
        }
        const int left = Left(deadline);
        if (left <= 0) {
            throw ECommError(comm::kWrite, WSAETIMEDOUT, net::StalledFailure(server_, bound));
        }
        // The wait for room is at most 1 s per poll. Its result is ignored, because the next send
        // shows any error.
        WSAPOLLFD p{s, POLLWRNORM, 0};
        ::WSAPoll(&p, 1, std::min(left, 1000));
    }
}

// Winsock has no MSG_DONTWAIT. The socket is already non-blocking, so an empty buffer gives
// WSAEWOULDBLOCK, reported as 0. The length is capped at 1 MiB to fit an int, and 0 bytes, the
// server's close, is reported as -1.
long NetSocket::Receive(std::uint8_t* buffer, std::size_t size) {
    const int n = ::recv(static_cast<SOCKET>(handle_), reinterpret_cast<char*>(buffer),
                         static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
    if (n > 0) {
        return n;
    }
    if (n == 0) {
        return -1;
    }
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        return 0;
    }
    throw ECommError(comm::kRead, error, net::LostFailure(server_, SystemText(error)));
}

bool NetSocket::WaitReadable(std::chrono::milliseconds timeout) const noexcept {
    if (handle_ < 0) {
        std::this_thread::sleep_for(timeout);
        return false;
    }
    // Unlike the POSIX version, there is no deadline loop: a single WSAPoll with the timeout
    // passed as given.
    WSAPOLLFD p{static_cast<SOCKET>(handle_), POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, static_cast<INT>(timeout.count())) > 0;
}

int NetSocket::Unacknowledged() const noexcept {
    // Always 0 here, so NetPort's OutputQueued reports 0 on Windows.
    return 0; // Winsock does not tell
}

void NetSocket::Close(std::chrono::milliseconds bound) noexcept {
    if (handle_ < 0) {
        return;
    }
    // Winsock cannot tell what is unacknowledged; its default close is graceful: the
    // system still delivers what was sent after the socket is closed.
    (void)bound;
    const auto s = static_cast<SOCKET>(handle_);
    ::shutdown(s, SD_SEND);
    ::closesocket(s);
    handle_ = -1;
}

} // namespace led

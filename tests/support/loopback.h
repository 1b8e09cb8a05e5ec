// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback socket on a free port, for the network tests' own servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace led::test {

// A socket bound to a free loopback port (listening when listen is set); the port
// is free again once it is closed, for a server of the test's own.
class LoopbackSocket {
  public:
    explicit LoopbackSocket(bool v6 = false, bool listen = false) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t size = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
            port_ = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t size = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
            port_ = ntohs(a.sin_port);
        }
        if (listen) {
            ::listen(fd_, 4); // the kernel completes the connections; nobody accepts
        }
    }
    ~LoopbackSocket() { Close(); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int Port() const { return port_; }
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace led::test

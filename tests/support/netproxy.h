// SPDX-License-Identifier: GPL-3.0-or-later
// A proxy of the tests' own between the programmer and a real server, on the
// loopback only: it delays the bytes each way, may cut the connection once the
// programmer has sent a number of bytes, and may change the server's bytes (to
// play a server that answers one line setting differently). One connection at a
// time; a thread of its own until destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

namespace led::test {

class NetProxy {
  public:
    using Bytes = std::vector<std::uint8_t>;
    struct Options {
        std::chrono::milliseconds delay{25}; // each way
        // Closes both sides once this many of the programmer's bytes went to the server.
        std::optional<std::size_t> cutAfter;
        // Applied to each piece of the server's bytes before it goes on.
        std::function<void(Bytes&)> rewrite;
    };

    NetProxy(int serverPort, Options options) : serverPort_(serverPort), options_(options) {
        port_ = listen_.Port();
        if (::pipe(stop_) != 0) {
            stop_[0] = stop_[1] = -1;
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~NetProxy() {
        const char byte = 0;
        if (::write(stop_[1], &byte, 1) != 1) {
            // The thread still ends at its bound.
        }
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    NetProxy(const NetProxy&) = delete;
    NetProxy& operator=(const NetProxy&) = delete;

    int Port() const { return port_; }
    // The bytes the programmer sent that reached the server, in all connections.
    std::size_t Forwarded() const { return forwarded_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Piece {
        Clock::time_point due;
        Bytes bytes;
    };

    static void CloseFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    static void SendAll(int fd, const Bytes& bytes) {
        std::size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void Run() {
        int client = -1;
        int server = -1;
        std::deque<Piece> up;
        std::deque<Piece> down;
        // A bound of its own: no test runs this long.
        const auto end = Clock::now() + std::chrono::minutes(2);
        while (Clock::now() < end) {
            const auto now = Clock::now();
            // What is due goes on.
            while (!up.empty() && up.front().due <= now) {
                SendAll(server, up.front().bytes);
                up.pop_front();
            }
            while (!down.empty() && down.front().due <= now) {
                SendAll(client, down.front().bytes);
                down.pop_front();
            }
            if (cut_ && up.empty() && down.empty()) {
                CloseFd(client);
                CloseFd(server);
                cut_ = false;
            }
            int timeout = 1000;
            for (const auto* queue : {&up, &down}) {
                if (!queue->empty()) {
                    const auto wait =
                        std::chrono::ceil<std::chrono::milliseconds>(queue->front().due - now);
                    timeout = std::min<int>(timeout,
                                            static_cast<int>(std::max<long long>(wait.count(), 0)));
                }
            }
            pollfd p[4] = {{stop_[0], POLLIN, 0},
                           {listen_.Fd(), POLLIN, 0},
                           {client, POLLIN, 0},
                           {server, POLLIN, 0}};
            if (::poll(p, 4, timeout) < 0) {
                continue;
            }
            if (p[0].revents != 0) {
                break;
            }
            if ((p[1].revents & POLLIN) != 0) {
                CloseFd(client);
                CloseFd(server);
                up.clear();
                down.clear();
                cut_ = false;
                client = ::accept4(listen_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
                server = ConnectServer();
                if (server < 0) {
                    CloseFd(client);
                }
                continue;
            }
            std::uint8_t buffer[4096];
            if (client >= 0 && p[2].revents != 0 && !cut_) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    cut_ = true; // the programmer closed: the rest goes, then both close
                } else {
                    std::size_t take = static_cast<std::size_t>(n);
                    if (options_.cutAfter) {
                        take = std::min(take, *options_.cutAfter -
                                                  std::min(*options_.cutAfter, forwarded_.load()));
                    }
                    forwarded_ += take;
                    up.push_back({Clock::now() + options_.delay, Bytes(buffer, buffer + take)});
                    if (options_.cutAfter && forwarded_ >= *options_.cutAfter) {
                        cut_ = true;
                    }
                }
            }
            if (server >= 0 && p[3].revents != 0 && !cut_) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    cut_ = true;
                } else {
                    Bytes bytes(buffer, buffer + n);
                    if (options_.rewrite) {
                        options_.rewrite(bytes);
                    }
                    down.push_back({Clock::now() + options_.delay, std::move(bytes)});
                }
            }
        }
        CloseFd(client);
        CloseFd(server);
    }

    int ConnectServer() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    int serverPort_;
    Options options_;
    LoopbackSocket listen_{false, true};
    int port_ = 0;
    int stop_[2] = {-1, -1};
    bool cut_ = false;
    std::atomic<std::size_t> forwarded_{0};
    std::thread thread_;
};

} // namespace led::test

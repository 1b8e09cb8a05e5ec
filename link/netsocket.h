// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP connection to a terminal server, as the network port needs it: a connect
// with a time-out that tries each address of the name, sends bounded in time, reads
// that never wait, and a close that lets the last bytes leave first. One file per
// platform: netsocket_posix.cpp (BSD sockets), netsocket_win32.cpp (Winsock).
// Failures raise ECommError with the system's error and an account naming the
// server (kOpen for the connect, kWrite for a send, kRead for a read).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "commport.h"

namespace led {

class NetSocket {
  public:
    NetSocket() = default;
    ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // Connects to host (a name, or an IPv4 or IPv6 address) and service (a port
    // number), trying each address the name resolves to until one answers within
    // timeout. server names them in the messages ("host:port").
    void Connect(const std::string& host, const std::string& service, const std::string& server,
                 std::chrono::milliseconds timeout);
    bool IsOpen() const noexcept { return handle_ >= 0; }
    // Sends all of it, or raises kWrite: the peer took no more within bound, or the
    // connection failed.
    void Send(const std::uint8_t* data, std::size_t count, std::chrono::milliseconds bound);
    // Reads what has arrived, without waiting: the count read, 0 when nothing has
    // arrived, -1 once the server has closed the connection.
    long Receive(std::uint8_t* buffer, std::size_t size);
    // Waits until something can be read (or the connection ended) or the time is up.
    // True when something can be read.
    bool WaitReadable(std::chrono::milliseconds timeout) const noexcept;
    // Bytes sent that the server has not yet acknowledged; 0 where that cannot be told.
    int Unacknowledged() const noexcept;
    // Waits up to bound for the bytes sent to be acknowledged, then closes.
    void Close(std::chrono::milliseconds bound) noexcept;
    // The descriptor (a SOCKET on Windows), -1 while closed.
    long long Handle() const noexcept { return handle_; }

  private:
    long long handle_ = -1;
    std::string server_;
};

} // namespace led

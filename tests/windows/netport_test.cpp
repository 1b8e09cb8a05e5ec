// SPDX-License-Identifier: GPL-3.0-or-later
// The network port over Winsock: a raw socket:// server of the test's own on the
// loopback echoes what it gets (IAC and CR NUL among it) and then closes; a port
// where nothing listens is refused by name.
#include <gtest/gtest.h>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "netport.h"

namespace {

// An IPv4 loopback socket on a port the system picks; with listen false it is bound but accepts
// nothing, so a connection to its port is refused.
struct Listener {
    Listener(bool listen) {
        // Each Listener starts Winsock and its destructor ends it, so the pair stays balanced per
        // instance.
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The value-initialised address has port 0, which lets bind take a free port; getsockname
        // then reads back which one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int size = sizeof a;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
        if (listen) {
            ::listen(socket, 1);
        }
    }
    ~Listener() {
        ::closesocket(socket);
        ::WSACleanup();
    }
    SOCKET socket = INVALID_SOCKET;
    int port = 0;
};

TEST(WindowsNetPort, RawServerEchoesEveryByteThenCloses) {
    Listener listener(true);
    const std::vector<std::uint8_t> sent{0xFF, 0xFF, 0x0D, 0x00, 0x0D, 0x0A, 0x42};
    std::thread server([&] {
        // One client only: bytes are gathered until as many as were sent have come or the peer
        // ends, then echoed in one send.
        const SOCKET peer = ::accept(listener.socket, nullptr, nullptr);
        std::vector<char> got;
        char buffer[64];
        while (got.size() < sent.size()) {
            const int n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), buffer, buffer + n);
        }
        ::send(peer, got.data(), static_cast<int>(got.size()), 0);
        ::shutdown(peer, SD_SEND);
        ::closesocket(peer);
    });
    led::NetPort port;
    const std::string url = "socket://127.0.0.1:" + std::to_string(listener.port);
    port.Reopen(19200, url);
    EXPECT_TRUE(port.IsOpen());
    port.Write(sent.data(), sent.size());
    std::vector<std::uint8_t> received;
    // Up to 100 waits of 50 ms, about 5 s in all, reading only while bytes are queued so ReadByte
    // is never called on an empty queue.
    for (int wait = 0; wait < 100 && received.size() < sent.size(); ++wait) {
        port.WaitReadable(std::chrono::milliseconds(50));
        while (received.size() < sent.size() && port.BytesWaiting() > 0) {
            received.push_back(port.ReadByte());
        }
    }
    EXPECT_EQ(received, sent);
    server.join();
    // Closed by the server: the next look says so.
    port.WaitReadable(std::chrono::milliseconds(2000));
    try {
        port.BytesWaiting();
        ADD_FAILURE() << "no error for a closed connection";
    } catch (const led::ECommError& error) {
        EXPECT_EQ(error.Code(), led::comm::kRead);
        EXPECT_EQ(error.Detail(), "the connection was closed by the server 127.0.0.1:" +
                                      std::to_string(listener.port));
    }
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST(WindowsNetPort, NothingListeningIsRefused) {
    // Bound but not listening, so the rfc2217 URL below meets a refusal rather than a server.
    Listener bound(false);
    led::NetPort port;
    try {
        port.Reopen(19200, "rfc2217://127.0.0.1:" + std::to_string(bound.port));
        ADD_FAILURE() << "connected where nothing listens";
    } catch (const led::ECommError& error) {
        EXPECT_EQ(error.Code(), led::comm::kOpen);
        EXPECT_EQ(error.Detail(), "the connection to 127.0.0.1:" + std::to_string(bound.port) +
                                      " was refused: no server listens there");
    }
    EXPECT_FALSE(port.IsOpen());
}

} // namespace

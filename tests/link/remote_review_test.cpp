// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal servers that behave as real ones do at the edges: one that turns a
// second client away (the port already in use) and one whose telnet layer keeps
// talking while the receiver is silent.
#include <gtest/gtest.h>

#include <functional>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "recorder.h"
#include "ser2net.h"
#include "telnet.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace telnet = led::telnet;

// Accepts connections on a loopback port and hands each to serve, one at a time,
// until stopped.
class FakeServer {
  public:
    explicit FakeServer(std::function<void(int, const std::atomic<bool>&)> serve)
        : listener_(false, true), thread_([this, serve] {
              while (!stop_) {
                  pollfd p{listener_.Fd(), POLLIN, 0};
                  if (::poll(&p, 1, 20) <= 0) {
                      continue;
                  }
                  const int fd = ::accept(listener_.Fd(), nullptr, nullptr);
                  if (fd >= 0) {
                      serve(fd, stop_);
                      ::close(fd);
                  }
              }
          }) {}
    ~FakeServer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return listener_.Port(); }

  private:
    led::test::LoopbackSocket listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void SendAll(int fd, const Bytes& bytes) {
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// ser2net's answer to a client while its port is taken (kickolduser off, its
// default): a line of text, then the connection is closed.
void PortInUse(int fd, const std::atomic<bool>&) {
    const std::string text = "Port already in use\r\n";
    SendAll(fd, Bytes(text.begin(), text.end()));
    ::shutdown(fd, SHUT_RDWR);
}

TEST(RemoteReviewTest, ServerThatClosesAtOnceIsNamed) {
    for (const char* scheme : {"socket", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        FakeServer server(PortInUse);
        const std::string url =
            std::string(scheme) + "://127.0.0.1:" + std::to_string(server.Port());
        led::test::Recorder recorder;
        led::Image image{};
        led::Device device(recorder, image);
        device.SetPortLister([url] { return std::vector<std::string>{url}; });
        device.SetSleep([](std::chrono::milliseconds) {});
        EXPECT_FALSE(device.CheckFirmware());
        // Closed by the server, or lost when the probe was sent into the closing
        // connection: either way the technician is told, not just "not found".
        ASSERT_EQ(recorder.timeline.size(), 1u);
        EXPECT_EQ(recorder.timeline[0].rfind(
                      std::string(led::kNotFound) + "\n" + url + ": the connection ", 0),
                  0u)
            << recorder.timeline[0];
    }
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes Answer(std::uint8_t command, Bytes value) {
    value.insert(value.begin(), static_cast<std::uint8_t>(command + 100));
    return telnet::Subnegotiation(telnet::kComPort, value);
}

// An RFC 2217 server whose receiver acknowledges the probe and then says nothing,
// while the server sends a telnet NOP every 2 ms (a keep-alive, or the modem-state
// notifications of lines that move): none of it is the receiver's.
void ChattyServer(int fd, const std::atomic<bool>& stop) {
    SendAll(fd, Join({{255, telnet::kDo, 44},
                      {255, telnet::kWill, 0},
                      {255, telnet::kDo, 0},
                      Answer(1, {0, 0, 0x4B, 0}),
                      Answer(2, {8}),
                      Answer(3, {1}),
                      Answer(4, {1}),
                      Answer(5, {1}),
                      Answer(5, {14}),
                      Answer(12, {3})}));
    telnet::Decoder decoder;
    int requests = 0;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (!stop && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2) > 0) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            Bytes data;
            std::vector<telnet::Event> events;
            decoder.Feed(std::span(buffer, static_cast<std::size_t>(n)), data, events);
            for (const auto byte : data) {
                if (byte == 0x03 && ++requests == 1) {
                    SendAll(fd, {0x02, 0x06, 0x00, 0x03}); // the probe's acknowledgement
                }
            }
        }
        if (requests >= 2) {
            SendAll(fd, {255, 241}); // IAC NOP
        }
    }
}

// A silent receiver is given the local line's time at least (101 polls of 50 ms
// before "Transmit Error!"), however much telnet the server sends meanwhile.
// Real waits: the time-out's length is what is tested.
TEST(RemoteReviewTest, TelnetChatterDoesNotShortenTheAnswerTimeOut) {
    FakeServer server(ChattyServer);
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(server.Port());
    led::test::Recorder recorder;
    led::Image image{};
    led::Device device(recorder, image);
    device.SetPortLister([url] { return std::vector<std::string>{url}; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.CheckFirmware());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(device.FoundPort(), url);
    EXPECT_GE(waited, led::Link::kPollsPerByte * led::Link::kPollSleep)
        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms; "
        << ::testing::PrintToString(recorder.timeline);
}

} // namespace

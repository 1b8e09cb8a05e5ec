// SPDX-License-Identifier: GPL-3.0-or-later
// A pseudo-terminal with nothing behind it: the test plays the receiver by hand.
// The test keeps a slave descriptor of its own (as a real line would stay up) and
// uses it only to await input, never to read it.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace led::test {

class BarePty {
  public:
    BarePty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        char name[128] = {};
        ::ptsname_r(master_, name, sizeof name);
        path_ = name;
        keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        ::tcgetattr(keeper_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(keeper_, TCSANOW, &tio);
    }
    ~BarePty() {
        HangUp();
        ::close(keeper_);
    }
    BarePty(const BarePty&) = delete;
    BarePty& operator=(const BarePty&) = delete;

    const std::string& Path() const { return path_; }
    int Master() const { return master_; }

    // Sends bytes towards the port and waits until the port can see them.
    void Send(std::span<const std::uint8_t> bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        AwaitInput(bytes.size());
    }
    // Waits (up to 10 s) until at least count bytes wait on the port's side.
    void AwaitInput(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Waiting() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{keeper_, POLLIN, 0};
            ::poll(&p, 1, 10); // returns at once while part of the bytes is there
        }
    }
    std::size_t Waiting() const {
        int n = 0;
        ::ioctl(keeper_, FIONREAD, &n);
        return static_cast<std::size_t>(n);
    }
    // Whether the line is in exclusive mode (TIOCEXCL), which keeps other openers out.
    bool Exclusive() const {
        int on = 0;
        return ::ioctl(keeper_, TIOCGEXCL, &on) == 0 && on != 0;
    }
    // What the port has sent so far (waits up to timeoutMs for the first byte).
    std::vector<std::uint8_t> Drain(int timeoutMs = 2000) {
        std::vector<std::uint8_t> got;
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, got.empty() ? timeoutMs : 50) > 0) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    // Closes the master: the line is hung up for every holder of the port.
    void HangUp() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    int keeper_ = -1;
    std::string path_;
};

} // namespace led::test

// SPDX-License-Identifier: GPL-3.0-or-later
// ledprog-floor: the same exchanges as a receiver command, made as fast as the line
// allows. No polls and no sleeps: it waits on the descriptor, takes each byte as it
// arrives and sends the next request at once. What it takes is the floor a command
// is measured against (plus the pause before each probe, which it leaves out).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"
#include "image.h"
#include "tablefile.h"

namespace {

namespace frame = led::frame;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBank0 = 0x88000;
constexpr std::uint32_t kBankStride = 0x20000;
constexpr std::uint32_t kSecondErase = 0x90000;
constexpr std::uint32_t kIdentity = 0xEFFE0;
constexpr int kAnswerTimeoutMs = 10000;

class Line {
  public:
    explicit Line(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error(path + ": " + std::strerror(errno));
        }
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B19200);
        ::cfsetospeed(&tio, B19200);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd_, TCSANOW, &tio);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~Line() { ::close(fd_); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Sends one request and takes its whole answer: 4 bytes, or a reply frame up to
    // its end byte (an end byte among the first 15 does not end it).
    void Exchange(std::uint32_t address, std::uint16_t length, std::uint8_t command,
                  const std::vector<std::uint8_t>& data = {}) {
        ++exchanges_;
        const auto wire = frame::WireRequest(NextSequence(), address, length, command,
                                             frame::Complement(command), data);
        for (std::size_t done = 0; done < wire.size();) {
            const ssize_t n = ::write(fd_, wire.data() + done, wire.size() - done);
            if (n <= 0) {
                throw std::runtime_error("write failed");
            }
            done += static_cast<std::size_t>(n);
        }
        std::size_t stored = 0;
        for (;;) {
            std::uint8_t buffer[4096];
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, kAnswerTimeoutMs) <= 0) {
                throw std::runtime_error("the receiver did not answer");
            }
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                throw std::runtime_error("the line is gone");
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (command != frame::kRead) {
                    if (++stored == frame::kAckSize) {
                        return;
                    }
                } else if (buffer[i] == frame::kEnd && stored >= frame::kMinReplyBytes) {
                    return;
                } else if (buffer[i] != frame::kEnd) {
                    ++stored;
                }
            }
        }
    }

    int Exchanges() const noexcept { return exchanges_; }

  private:
    std::uint8_t NextSequence() {
        sequence_ = sequence_ == 254 ? 128 : sequence_ + 1;
        return sequence_;
    }

    int fd_ = -1;
    std::uint8_t sequence_ = 128;
    int exchanges_ = 0;
};

// The bytes of a write frame: the image from `offset`, 0xFF past its end.
std::vector<std::uint8_t> Block(const led::Image& image, std::size_t offset, std::size_t length) {
    std::vector<std::uint8_t> data(length, 0xFF);
    for (std::size_t i = 0; i < length && offset + i < image.size(); ++i) {
        data[i] = image[offset + i];
    }
    return data;
}

void Run(Line& line, std::string_view command, const led::Image& image) {
    line.Exchange(0, 0, frame::kProbe);
    if (command == "firmware") {
        line.Exchange(kIdentity, 12, frame::kRead);
    } else if (command == "read") {
        line.Exchange(kBank0, 4100, frame::kRead);
    } else if (command == "verify") {
        line.Exchange(kBank0, 4096, frame::kRead);
    } else if (command == "write") {
        line.Exchange(kIdentity, 12, frame::kRead);
        line.Exchange(kBank0 + 0xFFE, 6, frame::kRead);
        line.Exchange(kBank0 + kBankStride + 0xFFE, 6, frame::kRead);
        // Bank 0, kept for last, is read whole before anything is erased.
        line.Exchange(kBank0, 4100, frame::kRead);
        for (const std::uint32_t bank : {1u, 0u}) {
            const std::uint32_t first = kBank0 + bank * kBankStride;
            line.Exchange(first, 0, frame::kErase);
            line.Exchange(kSecondErase + bank * kBankStride, 0, frame::kErase);
            line.Exchange(first, 2054, frame::kWrite, Block(image, 0, 2054));
            line.Exchange(first + 2050, 2054, frame::kWrite, Block(image, 2050, 2054));
            line.Exchange(first, 4100, frame::kRead);
        }
    } else {
        throw std::invalid_argument("unknown command");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("Usage: ledprog-floor PORT firmware|read|write|verify TABLE\n"
                   "Makes a receiver command's exchanges as fast as the line allows and "
                   "prints the seconds they took and the number of exchanges.\n",
                   stderr);
        return 2;
    }
    try {
        const led::TableRead table = led::ReadTableFile(argv[3]);
        if (!table.ok) {
            throw std::runtime_error(table.reason);
        }
        led::Image image = table.data;
        led::StampImage(image);
        Line line(argv[1]);
        const auto start = Clock::now();
        Run(line, argv[2], image);
        const std::chrono::duration<double> took = Clock::now() - start;
        // The seconds, then the exchanges made: across a network each costs a round trip.
        std::printf("%.6f %d\n", took.count(), line.Exchanges());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ledprog-floor: %s\n", error.what());
        return 1;
    }
}

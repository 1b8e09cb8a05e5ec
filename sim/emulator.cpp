// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace led::sim {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

struct Pending {
    Answer answer;
    Clock::time_point readyAt; // the first byte may leave then
    std::size_t sent = 0;
};

} // namespace

Emulator::Emulator(Receiver receiver, ServeOptions options)
    : receiver_(std::move(receiver)), options_(std::move(options)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        ThrowErrno("posix_openpt");
    }
    auto fail = [this](const char* what) {
        const int error = errno;
        if (slave_ >= 0) {
            ::close(slave_);
        }
        ::close(master_);
        errno = error;
        ThrowErrno(what);
    };
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        fail("unlockpt");
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        fail("ptsname_r");
    }
    portPath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        fail("open slave");
    }
    // Raw from the start: a cooked line would echo our answers back to us before
    // the programmer has set its own settings.
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        fail("tcgetattr");
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        fail("tcsetattr");
    }
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail("fcntl");
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        fail("eventfd");
    }
}

Emulator::~Emulator() {
    Stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    HangUp();
    if (slave_ >= 0) {
        ::close(slave_);
    }
    ::close(stopFd_);
}

void Emulator::Start() {
    thread_ = std::thread([this] { Serve(); });
}

void Emulator::Stop() noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(stopFd_, &one, sizeof one);
}

std::string Emulator::SaveError() const {
    std::lock_guard lock(mutex_);
    return saveError_;
}

void Emulator::HangUp() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void Emulator::Serve() {
    const auto byteTime = options_.pacedBaud
                              ? std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(10.0 / *options_.pacedBaud))
                              : Clock::duration::zero();
    std::deque<Pending> out;
    Clock::time_point rxLineFree{}; // when the last request byte finished arriving
    std::vector<std::uint8_t> chunk(4096);

    while (master_ >= 0) {
        const auto now = Clock::now();
        // How many bytes of the head answer may be on the line by now.
        std::size_t due = 0;
        int timeoutMs = -1;
        if (!out.empty()) {
            Pending& head = out.front();
            const auto total = head.answer.bytes.size();
            if (now < head.readyAt) {
                timeoutMs = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(head.readyAt - now).count());
            } else if (byteTime == Clock::duration::zero()) {
                due = total;
            } else {
                // A byte is handed over once the line has carried all of it.
                due = std::min<std::size_t>(
                    total, static_cast<std::size_t>((now - head.readyAt) / byteTime));
                if (due < total) {
                    timeoutMs = 1;
                }
            }
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (due > 0 && due > out.front().sent) {
            fds[0].events |= POLLOUT;
        }
        if (::poll(fds, 2, timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents & POLLIN) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, chunk.data(), chunk.size());
            if (n > 0) {
                bytesIn_ += static_cast<std::uint64_t>(n);
                const auto arrived = Clock::now();
                std::lock_guard lock(mutex_);
                for (ssize_t i = 0; i < n; ++i) {
                    // The programmer writes a whole request at once; on the line its
                    // bytes follow one another, so the request is complete only later.
                    rxLineFree = std::max(rxLineFree, arrived) + byteTime;
                    if (auto answer = receiver_.Accept(chunk[static_cast<std::size_t>(i)])) {
                        if (!answer->bytes.empty() || answer->hangUpAfter) {
                            out.push_back({std::move(*answer), rxLineFree, 0});
                        }
                    }
                }
                if (options_.memoryFile && receiver_.TakeChanged()) {
                    std::string error;
                    saveError_.clear();
                    if (!receiver_.SaveMemory(*options_.memoryFile, error)) {
                        saveError_ = error;
                    }
                }
            }
        }
        if ((fds[0].revents & POLLOUT) && !out.empty()) {
            Pending& head = out.front();
            const std::size_t limit = head.answer.hangUpAfter.value_or(due);
            const std::size_t until = std::min(due, limit);
            if (until > head.sent) {
                // Counted before they leave, so that a reader who has the bytes never
                // finds the count behind; what the write did not take is taken back.
                const std::size_t want = until - head.sent;
                bytesOut_ += want;
                const ssize_t n = ::write(master_, head.answer.bytes.data() + head.sent, want);
                const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : 0;
                head.sent += taken;
                bytesOut_ -= want - taken;
            }
        }
        if (!out.empty()) {
            Pending& head = out.front();
            if (head.answer.hangUpAfter && head.sent >= *head.answer.hangUpAfter) {
                // Flag first: the other end may see the hang-up the moment it happens.
                hungUp_ = true;
                HangUp();
                break;
            }
            if (head.sent >= head.answer.bytes.size()) {
                out.pop_front();
            }
        }
    }
}

} // namespace led::sim

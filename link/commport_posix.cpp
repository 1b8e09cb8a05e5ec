// SPDX-License-Identifier: GPL-3.0-or-later
#include "commport.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace led {

namespace {

bool SpeedFor(int baud, speed_t& speed) {
    switch (baud) {
    case 1200:
        speed = B1200;
        return true;
    case 2400:
        speed = B2400;
        return true;
    case 4800:
        speed = B4800;
        return true;
    case 9600:
        speed = B9600;
        return true;
    case 19200:
        speed = B19200;
        return true;
    case 38400:
        speed = B38400;
        return true;
    case 57600:
        speed = B57600;
        return true;
    case 115200:
        speed = B115200;
        return true;
    default:
        return false;
    }
}

// A pseudo-terminal (and some adapters) have no modem lines; the kernel answers
// the modem-line calls with one of these, which is no fault of the port.
bool NoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

} // namespace

struct TCommPort::SavedSettings {
    termios line{};
};

ECommError::ECommError(std::uint8_t code) : ECommError(code, errno) {}

const char* const TCommPort::kDefaultPortName = "/dev/ttyS0";

// Here, where the saved settings are a complete type.
TCommPort::TCommPort() = default;

TCommPort::~TCommPort() {
    if (fd_ >= 0) {
        Release();
        ::close(fd_);
    }
}

void TCommPort::Release() noexcept {
    // The exclusive mode outlives this descriptor while anyone else holds the device
    // open (a pseudo-terminal's server does), which would lock out our next open.
    ::ioctl(fd_, TIOCNXCL);
    // The tail of the last frame leaves at the settings it was written with. What a
    // stalled adapter still holds is dropped: the close would wait for it too.
    if (!DrainOutput()) {
        ::tcflush(fd_, TCOFLUSH);
    }
    // A port that has gone away cannot take them back; nothing is lost then.
    if (saved_) {
        ::tcsetattr(fd_, TCSANOW, &saved_->line);
    }
}

int TCommPort::ApplySettings(int fd, int baud) {
    speed_t speed{};
    if (!SpeedFor(baud, speed)) {
        return EINVAL;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return errno;
    }
    // cfmakeraw leaves parity, stop bits and flow control as they were.
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
        return errno;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return errno;
    }
    // tcsetattr succeeds when any one change took; read back to be sure all did.
    termios back{};
    if (::tcgetattr(fd, &back) != 0) {
        return errno;
    }
    const tcflag_t cflagMask = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD;
    const tcflag_t iflagMask = IXON | IXOFF | IXANY;
    if ((back.c_cflag & cflagMask) != (tio.c_cflag & cflagMask) ||
        (back.c_iflag & iflagMask) != 0 || ::cfgetispeed(&back) != speed ||
        ::cfgetospeed(&back) != speed || (back.c_lflag & (ICANON | ECHO)) != 0) {
        return EINVAL;
    }
    // RTS raised, DTR lowered.
    int rts = TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &rts) != 0 && !NoModemLines(errno)) {
        return errno;
    }
    int dtr = TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIC, &dtr) != 0 && !NoModemLines(errno)) {
        return errno;
    }
    return 0;
}

void TCommPort::Open() {
    if (fd_ >= 0) {
        return;
    }
    // Non-blocking so that a port waiting for carrier cannot hang the open.
    const int fd = ::open(portName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw ECommError(comm::kOpen);
    }
    auto saved = std::make_unique<SavedSettings>();
    bool read = false;
    auto fail = [fd, &saved, &read](std::uint8_t code, int error) {
        if (read) {
            ::tcsetattr(fd, TCSANOW, &saved->line); // settings half applied go back
        }
        ::close(fd);
        throw ECommError(code, error);
    };
    if (!::isatty(fd)) {
        fail(comm::kOpen, ENOTTY);
    }
    // flock keeps out another ledprog (and every other flock user, root included);
    // TIOCEXCL keeps out every other non-root opener.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        fail(comm::kOpen, errno);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        fail(comm::kOpen, errno);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        fail(comm::kOpen, errno);
    }
    if (::tcgetattr(fd, &saved->line) != 0) {
        fail(comm::kGetSettings, errno);
    }
    read = true;
    if (const int error = ApplySettings(fd, baud_); error != 0) {
        fail(comm::kSetSettings, error);
    }
    // Whatever the receiver sent while the port was closed is not for us.
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        fail(comm::kPurge, errno);
    }
    fd_ = fd;
    saved_ = std::move(saved);
    next_ = end_ = 0;
}

void TCommPort::Close() {
    if (fd_ < 0) {
        return;
    }
    const int fd = fd_;
    Release();
    // Linux releases the descriptor even when close reports an error, so the port
    // counts as closed either way; the error is still raised.
    fd_ = -1;
    next_ = end_ = 0;
    if (::close(fd) != 0) {
        throw ECommError(comm::kClose);
    }
}

void TCommPort::Write(const std::uint8_t* data, std::size_t count) {
    RequireOpen();
    if (data == nullptr || count == 0) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + writeBound_.perByte * static_cast<long long>(count) + writeBound_.extra;
    // A blocking write waits for room in the driver for ever when the adapter has
    // stalled: the descriptor is non-blocking while a frame goes out, and the wait
    // for room has the write bound.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw ECommError(comm::kWrite);
    }
    struct Blocking {
        int fd;
        int flags;
        ~Blocking() { ::fcntl(fd, F_SETFL, flags); }
    } blocking{fd_, flags};
    // One frame is one logical write; a tty may still take it in pieces.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            throw ECommError(comm::kWrite, EIO);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            throw ECommError(comm::kWrite);
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // As the Windows port's write time-out: the driver took no more in time.
            throw ECommError(comm::kWrite, ETIMEDOUT);
        }
        pollfd p{fd_, POLLOUT, 0};
        // An error or a hang-up shows in the next write.
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    }
}

std::uint8_t TCommPort::ReadByte() {
    RequireOpen();
    while (next_ == end_) {
        // VMIN and VTIME are 0: the read returns what is queued and never waits.
        const ssize_t n = ::read(fd_, received_.data(), received_.size());
        if (n > 0) {
            next_ = 0;
            end_ = static_cast<std::size_t>(n);
            break;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Nothing although bytes were reported waiting: the device has gone away
        // (a pulled USB adapter, a hung-up line). That is a failure, never a byte.
        throw ECommError(comm::kRead, n < 0 ? errno : EIO);
    }
    return received_[next_++];
}

int TCommPort::BytesWaiting() {
    RequireOpen();
    if (next_ != end_) {
        return static_cast<int>(end_ - next_);
    }
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0) {
        throw ECommError(comm::kQueueState);
    }
    return count;
}

void TCommPort::WaitReadable(std::chrono::milliseconds timeout,
                             std::chrono::milliseconds gather) const {
    if (fd_ >= 0 && next_ != end_) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (gather.count() > 0) {
        std::this_thread::sleep_for(std::min(gather, timeout));
    }
    while (fd_ >= 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (n > 0 && (p.revents & POLLIN) != 0)) {
            return;
        }
        break; // a hang-up or an error: nothing will come before the time is up
    }
    std::this_thread::sleep_until(deadline);
}

int TCommPort::SystemOutputQueued() const noexcept {
    int count = 0;
    if (::ioctl(fd_, TIOCOUTQ, &count) != 0) {
        return 0;
    }
    return count;
}

void TCommPort::Purge() {
    RequireOpen();
    next_ = end_ = 0;
    if (::tcflush(fd_, TCIFLUSH) != 0) {
        throw ECommError(comm::kPurge);
    }
    if (::tcflush(fd_, TCOFLUSH) != 0) {
        throw ECommError(comm::kPurge);
    }
}

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bare_pty.h"
#include "commport.h"

namespace {

using led::ECommError;
using led::TCommPort;
using led::test::BarePty;
using Bytes = std::vector<std::uint8_t>;

// Runs f and returns the code of the ECommError it raised (0 when none).
int CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ECommError& e) {
        return e.Code();
    }
    return 0;
}

TEST(CommPortTest, StartsClosedOnTheFirstSerialPort) {
    TCommPort port;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.PortName(), "/dev/ttyS0");
}

TEST(CommPortTest, OpensAndClosesTwice) {
    BarePty pty;
    TCommPort port;
    port.SetPortName(pty.Path());
    for (int round = 0; round < 2; ++round) {
        port.Open();
        EXPECT_TRUE(port.IsOpen());
        const int fd = port.Handle();
        port.Open(); // already open: nothing happens
        EXPECT_EQ(port.Handle(), fd);
        port.Close();
        EXPECT_FALSE(port.IsOpen());
        port.Close(); // already closed: nothing happens
    }
}

TEST(CommPortTest, ClosedPortRefusesEveryTransferWithCode7) {
    TCommPort port;
    const std::uint8_t byte = 0x41;
    const std::vector<std::function<void()>> calls = {
        [&] { port.Write(&byte, 1); },   [&] { port.Write(&byte, 0); },
        [&] { port.Write(nullptr, 0); }, [&] { port.ReadByte(); },
        [&] { port.BytesWaiting(); },    [&] { port.Purge(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(CodeOf(calls[i]), 7) << "call " << i;
    }
}

TEST(CommPortTest, PortNameCannotChangeWhileOpen) {
    BarePty pty;
    TCommPort port;
    port.Reopen(19200, pty.Path());
    EXPECT_EQ(CodeOf([&] { port.SetPortName("/dev/ttyS1"); }), 6);
    EXPECT_EQ(port.PortName(), pty.Path());
    EXPECT_TRUE(port.IsOpen());
}

TEST(CommPortTest, OpenFailuresRaiseCode8AndLeaveThePortClosed) {
    const auto plainFile =
        std::filesystem::temp_directory_path() / ("ledprog-plain-" + std::to_string(::getpid()));
    std::ofstream(plainFile) << "not a tty";
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {{"/dev/ledprog-no-such-port", ENOENT}, {plainFile.string(), ENOTTY}};
    for (const auto& c : cases) {
        TCommPort port;
        port.SetPortName(c.path);
        try {
            port.Open();
            ADD_FAILURE() << c.path << " opened";
        } catch (const ECommError& e) {
            EXPECT_EQ(e.Code(), 8) << c.path;
            EXPECT_EQ(e.SystemError(), c.error) << c.path;
        }
        EXPECT_FALSE(port.IsOpen());
    }
    std::filesystem::remove(plainFile);
}

TEST(CommPortTest, SecondOpenerIsRefusedUntilTheFirstCloses) {
    BarePty pty;
    TCommPort first;
    TCommPort second;
    first.Reopen(19200, pty.Path());
    second.SetPortName(pty.Path());
    try {
        second.Open();
        ADD_FAILURE() << "second opener got the port";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Code(), 8);
        EXPECT_NE(e.SystemError(), 0);
    }
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(pty.Exclusive());
    first.Close();
    // Exclusive mode would otherwise outlive the close while the line stays up.
    EXPECT_FALSE(pty.Exclusive());
    second.Open();
    EXPECT_TRUE(second.IsOpen());
}

TEST(CommPortTest, LineSettingsAreRaw19200EightNoneOne) {
    BarePty pty;
    {
        // Leave the line in a state nothing like ours first.
        const int fd = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios dirty{};
        ASSERT_EQ(::tcgetattr(fd, &dirty), 0);
        dirty.c_cflag = (dirty.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
        dirty.c_cflag &= ~(CLOCAL | CREAD);
        dirty.c_iflag |= IXON | IXOFF | IXANY | ICRNL;
        dirty.c_lflag |= ICANON | ECHO | ISIG;
        dirty.c_oflag |= OPOST | ONLCR;
        dirty.c_cc[VMIN] = 1;
        dirty.c_cc[VTIME] = 5;
        cfsetspeed(&dirty, B2400);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &dirty), 0);
        ::close(fd);
    }
    TCommPort port;
    port.Reopen(19200, pty.Path());
    termios tio{};
    ASSERT_EQ(::tcgetattr(port.Handle(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP | INPCK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    // Blocking descriptor once open; the non-blocking open was only for the open.
    EXPECT_EQ(::fcntl(port.Handle(), F_GETFL) & O_NONBLOCK, 0);
}

// The port is shared with whoever used it before: closing gives the line back as
// it was, whether by Close or by the port's end.
TEST(CommPortTest, CloseGivesTheLineSettingsBack) {
    BarePty pty;
    termios before{};
    {
        const int fd = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::tcgetattr(fd, &before), 0);
        // A pseudo-terminal keeps 8 bits without parity whatever it is told.
        before.c_cflag |= CSTOPB | CRTSCTS;
        before.c_lflag |= ICANON | ECHO;
        cfsetspeed(&before, B2400);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &before), 0);
        ::close(fd);
    }
    const auto settings = [&] {
        const int fd = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
        termios now{};
        EXPECT_EQ(::tcgetattr(fd, &now), 0);
        ::close(fd);
        return now;
    };
    for (const bool byClose : {true, false}) {
        {
            TCommPort port;
            port.Reopen(19200, pty.Path());
            if (byClose) {
                port.Close();
            }
        }
        const termios after = settings();
        EXPECT_EQ(after.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
        EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B2400));
    }
}

TEST(CommPortTest, BaudRateIsAppliedAtOnceWhenOpenAndRestoredOnFailure) {
    BarePty pty;
    TCommPort port;
    port.SetBaudRate(12345); // closed: only stored
    EXPECT_EQ(port.BaudRate(), 12345);
    port.SetPortName(pty.Path());
    EXPECT_EQ(CodeOf([&] { port.Open(); }), 15); // the device cannot take it
    EXPECT_FALSE(port.IsOpen());

    port.Reopen(19200, pty.Path());
    port.SetBaudRate(9600);
    termios tio{};
    ASSERT_EQ(::tcgetattr(port.Handle(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));

    EXPECT_EQ(CodeOf([&] { port.SetBaudRate(12345); }), 1);
    EXPECT_EQ(port.BaudRate(), 9600);
    ASSERT_EQ(::tcgetattr(port.Handle(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_TRUE(port.IsOpen());
}

TEST(CommPortTest, WritesReadsCountsAndPurges) {
    BarePty pty;
    TCommPort port;
    port.Reopen(19200, pty.Path());

    const Bytes out = {0x02, 0x00, 0x03, 0x1B, 0xFF, 0x0A, 0x0D};
    port.Write(out.data(), 0);
    port.Write(nullptr, 5);
    port.Write(out.data(), out.size());
    EXPECT_EQ(pty.Drain(), out); // nothing from the empty writes, no translation

    const Bytes in = {0x11, 0x03, 0x0D, 0x0A, 0x7F};
    pty.Send(in);
    EXPECT_EQ(port.BytesWaiting(), static_cast<int>(in.size()));
    Bytes got;
    while (port.BytesWaiting() > 0) {
        got.push_back(port.ReadByte());
    }
    EXPECT_EQ(got, in);

    pty.Send(in);
    port.Purge();
    EXPECT_EQ(port.BytesWaiting(), 0);

    // Bytes taken from the system but not yet handed out are part of the queue: a
    // purge or a new open discards them too.
    for (const bool reopen : {false, true}) {
        pty.Send(in);
        EXPECT_EQ(port.ReadByte(), in[0]);
        EXPECT_EQ(port.BytesWaiting(), static_cast<int>(in.size()) - 1);
        if (reopen) {
            port.Reopen(19200, pty.Path());
        } else {
            port.Purge();
        }
        EXPECT_EQ(port.BytesWaiting(), 0);
        EXPECT_EQ(CodeOf([&] { port.ReadByte(); }), 10);
    }
}

TEST(CommPortTest, ReadByteNeverWaits) {
    BarePty pty;
    TCommPort port;
    port.Reopen(19200, pty.Path());
    // Nothing is queued: a read must fail at once rather than block.
    EXPECT_EQ(CodeOf([&] { port.ReadByte(); }), 10);
}

// The wait between the link's polls ends when a byte arrives; a closed port waits
// the whole time, as a sleep would, so the polls still time out.
TEST(CommPortTest, WaitReadableEndsWithTheFirstByte) {
    BarePty pty;
    TCommPort port;
    port.Reopen(19200, pty.Path());
    std::thread sender([&pty] {
        const std::uint8_t ack = 0x06;
        ASSERT_EQ(::write(pty.Master(), &ack, 1), 1);
    });
    port.WaitReadable(std::chrono::hours(1)); // would hang the test if it waited blindly
    sender.join();
    EXPECT_EQ(port.BytesWaiting(), 1);

    // A closed port has nothing to wait for: the whole time passes.
    using Clock = std::chrono::steady_clock;
    const auto wait = std::chrono::milliseconds(30);
    port.Close();
    const auto start = Clock::now();
    port.WaitReadable(wait);
    EXPECT_GE(Clock::now() - start, wait);
}

TEST(CommPortTest, InputThatArrivedWhileClosedIsDiscardedAtOpen) {
    BarePty pty;
    pty.Send(Bytes{0x06, 0x06, 0x06, 0x06});
    TCommPort port;
    port.Reopen(19200, pty.Path());
    EXPECT_EQ(port.BytesWaiting(), 0);
}

TEST(CommPortTest, HangUpRaisesInsteadOfReturningAByte) {
    struct Case {
        const char* what;
        std::function<void(TCommPort&)> call;
    };
    const Case cases[] = {
        {"BytesWaiting", [](TCommPort& p) { p.BytesWaiting(); }},
        {"ReadByte", [](TCommPort& p) { p.ReadByte(); }},
    };
    for (const auto& c : cases) {
        BarePty pty;
        TCommPort port;
        port.Reopen(19200, pty.Path());
        pty.Send(Bytes{0x06});
        pty.HangUp();
        try {
            c.call(port);
            ADD_FAILURE() << c.what << " went on after the hang-up";
        } catch (const ECommError& e) {
            EXPECT_NE(e.SystemError(), 0) << c.what;
        }
        port.Close();
    }
}

// A line that takes nothing (a stalled adapter: here the far end of a
// pseudo-terminal that is never read, whose buffer fills): the write fails with
// code 9 and a time-out once its bound has run out, as on Windows, instead of
// waiting for ever.
TEST(CommPortTest, WriteThatCannotGoOutTimesOut) {
    BarePty pty;
    TCommPort port;
    port.Reopen(19200, pty.Path());
    port.SetWriteBound({std::chrono::milliseconds(0), std::chrono::milliseconds(200)});
    const Bytes block(256 * 1024, 0x55); // far more than the line's buffers hold
    auto write = std::async(std::launch::async, [&] {
        try {
            port.Write(block.data(), block.size());
        } catch (const ECommError& e) {
            return std::pair{static_cast<int>(e.Code()), e.SystemError()};
        }
        return std::pair{0, 0};
    });
    const bool ended = write.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended) {
        pty.HangUp(); // lets a write that waits for ever end, so the test can
    }
    EXPECT_TRUE(ended) << "the write waited for room past its bound";
    const auto [code, error] = write.get();
    EXPECT_EQ(code, 9);
    EXPECT_EQ(error, ETIMEDOUT);
    // The port is usable as before: a frame goes out once the line takes bytes.
    EXPECT_FALSE(pty.Drain().empty());
    EXPECT_TRUE(port.IsOpen());
}

// Close lets the bytes still queued for output leave before it puts the settings
// back (the tail of a frame goes at the rate it was written with), but only for as
// long as the write bound gives them: a stalled adapter does not hang Close.
TEST(CommPortTest, CloseLetsQueuedBytesLeaveFirstWithinTheBound) {
    struct Case {
        const char* what;
        int looksUntilEmpty; // 0: never empties
    };
    const Case cases[] = {{"bytes leaving", 5}, {"stalled", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BarePty pty;
        TCommPort port;
        port.Reopen(19200, pty.Path());
        port.SetWriteBound({std::chrono::milliseconds(1), std::chrono::milliseconds(0),
                            std::chrono::milliseconds(100)});
        // A pseudo-terminal has no output queue: the driver's count is stood in for,
        // and each look at it checks that the port's own settings still hold.
        const int fd = port.Handle();
        int looks = 0;
        bool settingsHeld = true;
        port.SetOutputQueueProbe([&] {
            termios now{};
            settingsHeld = settingsHeld && ::tcgetattr(fd, &now) == 0 &&
                           ::cfgetospeed(&now) == static_cast<speed_t>(B19200);
            ++looks;
            return c.looksUntilEmpty == 0 || looks < c.looksUntilEmpty ? 50 : 0;
        });
        const auto start = std::chrono::steady_clock::now();
        port.Close();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_TRUE(settingsHeld);
        if (c.looksUntilEmpty != 0) {
            EXPECT_EQ(looks, c.looksUntilEmpty);
        } else {
            // 50 bytes at 1 ms, plus 100 ms: then Close goes on.
            EXPECT_GE(took, std::chrono::milliseconds(150));
            EXPECT_LT(took, std::chrono::seconds(5));
        }
    }
}

TEST(CommPortTest, ErrorKeepsCodeAndSystemError) {
    errno = EBUSY;
    const ECommError fromErrno(8);
    EXPECT_EQ(fromErrno.Code(), 8);
    EXPECT_EQ(fromErrno.SystemError(), EBUSY);
    EXPECT_NE(std::string(fromErrno.what()).find("8"), std::string::npos);
    const ECommError explicitError(12, EIO);
    EXPECT_EQ(explicitError.SystemError(), EIO);
}

} // namespace

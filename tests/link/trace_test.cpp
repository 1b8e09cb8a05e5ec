// SPDX-License-Identifier: GPL-3.0-or-later
// The trace: its line format, the file several links share, and what the link
// reports of each exchange with the receiver emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "await_receiver.h"
#include "bare_pty.h"
#include "emulator.h"
#include "image.h"
#include "link.h"
#include "recorder.h"
#include "trace.h"

namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;
using led::Link;
using led::TraceDirection;
using led::TraceLine;
using led::test::BarePty;
using led::test::Recorder;
namespace fs = std::filesystem;
namespace frame = led::frame;
namespace sim = led::sim;

// Builds a UTC time point from calendar fields, cast to the system clock's own tick so it compares
// equal with a parsed line.
system_clock::time_point At(year_month_day date, hours h, minutes m, seconds s, microseconds us) {
    return time_point_cast<system_clock::duration>(sys_days{date} + h + m + s + us);
}

// Each case must format to its text and parse back to an equal line: timestamp with six fraction
// digits and Z, the port, > for sent or < for received, upper-case hex bytes one space apart, and
// " (incomplete)" for a frame that did not complete.
TEST(TraceLineTest, FormatsAndParsesBack) {
    struct Case {
        TraceLine line;
        std::string text;
    };
    const Case cases[] = {
        {{At(2026y / 12 / 12, 17h, 41min, 16s, 123456us),
          "/dev/ttyUSB0",
          TraceDirection::Sent,
          {0x02, 0x81, 0x0A, 0x00, 0x03},
          true},
         "2026-12-12T17:41:16.123456Z /dev/ttyUSB0 > 02 81 0A 00 03"},
        {{At(2026y / 12 / 12, 17h, 41min, 16s, 131002us),
          "/dev/ttyUSB0",
          TraceDirection::Received,
          {0x02, 0x06, 0x81, 0x18},
          true},
         "2026-12-12T17:41:16.131002Z /dev/ttyUSB0 < 02 06 81 18"},
        {{At(2026y / 12 / 12, 17h, 41min, 21s, 300117us),
          "/dev/ttyUSB0",
          TraceDirection::Received,
          {0x02, 0x81},
          false},
         "2026-12-12T17:41:21.300117Z /dev/ttyUSB0 < 02 81 (incomplete)"},
        // A silent receiver: an answer with no bytes at all.
        {{At(1970y / 1 / 1, 0h, 0min, 0s, 0us), "/dev/pts/3", TraceDirection::Received, {}, false},
         "1970-01-01T00:00:00.000000Z /dev/pts/3 < (incomplete)"},
        {{At(2024y / 2 / 29, 23h, 59min, 59s, 999999us),
          "/dev/ttyS0",
          TraceDirection::Received,
          {},
          true},
         "2024-02-29T23:59:59.999999Z /dev/ttyS0 <"},
        {{At(2026y / 1 / 2, 3h, 4min, 5s, 6us),
          "/dev/ttyACM0",
          TraceDirection::Sent,
          {0xFF, 0x1B, 0xE4, 0xAB},
          false},
         "2026-01-02T03:04:05.000006Z /dev/ttyACM0 > FF 1B E4 AB (incomplete)"},
        // A port whose name holds spaces, bytes and a direction of its own.
        {{At(2026y / 6 / 30, 12h, 0min, 0s, 1us),
          "/tmp/my port > 41",
          TraceDirection::Received,
          {0x42},
          true},
         "2026-06-30T12:00:00.000001Z /tmp/my port > 41 < 42"},
    };
    // The last case holds only if the port name comes back whole, though it contains a direction
    // mark and a hex byte of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(led::FormatTraceLine(c.line), c.text);
        const auto parsed = led::ParseTraceLine(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.line);
    }
}

// Every text must be refused: a missing or malformed field, lower-case hex, extra or trailing
// spaces, a carriage return, a differently spelled marker, an impossible date or time, or a time
// the system clock cannot hold.
TEST(TraceLineTest, GarbageDoesNotParse) {
    const char* const garbage[] = {
        "",
        "hello",
        "2026-12-12T17:41:16.123456Z",
        "2026-12-12T17:41:16.123456Z ",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 02 81", // no direction
        "2026-12-12T17:41:16.123456Z >",                // no port field
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 >> 02",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 0a", // lower case
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 2",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02 8",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 028",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02  81", // two spaces
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02 ",    // trailing space
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02\r",   // a line break left on
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02 (incomplete) ",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02 (INCOMPLETE)",
        "2026-12-12T17:41:16Z /dev/ttyS0 > 02",       // no microseconds
        "2026-12-12T17:41:16.123456 /dev/ttyS0 > 02", // not UTC
        "2026-12-12 17:41:16.123456Z /dev/ttyS0 > 02",
        "2026-13-12T17:41:16.123456Z /dev/ttyS0 > 02", // month 13
        "2026-02-29T17:41:16.123456Z /dev/ttyS0 > 02", // no leap year
        "2026-12-00T17:41:16.123456Z /dev/ttyS0 > 02",
        "2026-12-12T24:00:00.000000Z /dev/ttyS0 > 02",
        "2026-12-12T17:60:16.123456Z /dev/ttyS0 > 02",
        "2026-12-12T17:41:60.123456Z /dev/ttyS0 > 02",
        "2026-12-12T17:41:1x.123456Z /dev/ttyS0 > 02",
        "+2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02",
        " 2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02",
        // Times the system clock cannot hold (it counts nanoseconds): no overflow.
        "1026-12-12T17:41:16.121728Z /dev/ttyS0 > 02",
        "9999-12-31T23:59:59.999999Z /dev/ttyS0 > 02",
    };
    for (const char* text : garbage) {
        EXPECT_FALSE(led::ParseTraceLine(text)) << '"' << text << '"';
    }
}

// A scratch folder named after the process id, so test processes running side by side do not share
// one; leftovers under that name are removed before it is made.
class TempDir {
  public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("ledprog-trace-" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Removes the folder with everything in it.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Reads the file line by line; getline drops only the newline, so a stray carriage return would
// stay in the line and fail the parse.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each thread's frames are long (as a write frame is) and of its own bytes, so a
// line that mixed two writers could not pass for either.
TEST(TraceFileTest, ThreadsSharingTheFileWriteWholeLines) {
    TempDir dir;
    const fs::path file = dir.Path() / "trace.txt";
    // The file already holds a line, so the trace must append to it rather than truncate it.
    std::ofstream(file) << "kept from before\n";
    constexpr int kThreads = 4;
    constexpr int kFrames = 100;
    // Frames run from 1 to 4160 bytes, all of one value that belongs to one thread; e.g. thread 2,
    // frame 5 is 1 + 485 = 486 bytes of 37.
    auto frameOf = [](int thread, int n) {
        return Bytes(static_cast<std::size_t>(1 + (n * 97) % 4160),
                     static_cast<std::uint8_t>(thread * 16 + n % 16));
    };
    // Truncated to microseconds, as a traced time is, so a line written in that same microsecond
    // is not counted as earlier.
    const auto before = time_point_cast<microseconds>(system_clock::now());
    {
        // The trace is closed at the end of this block, after every thread has joined, so the file
        // is complete before it is read.
        led::TraceFile trace(file.string());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&trace, &frameOf, t] {
                const std::string port = "/dev/ttyUSB" + std::to_string(t);
                for (int n = 0; n < kFrames; ++n) {
                    // Directions alternate by frame and every third frame is marked incomplete, so
                    // each line's fields can be checked against its frame number.
                    trace.Frame(port, n % 2 == 0 ? TraceDirection::Sent : TraceDirection::Received,
                                frameOf(t, n), n % 3 != 0);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    const auto after = system_clock::now();

    const auto lines = Lines(file);
    // One line per frame plus the kept line, so no line was lost or split in two.
    ASSERT_EQ(lines.size(), 1u + kThreads * kFrames);
    EXPECT_EQ(lines[0], "kept from before");
    std::map<std::string, int> next;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = led::ParseTraceLine(lines[i]);
        ASSERT_TRUE(line) << lines[i].substr(0, 80);
        ASSERT_EQ(line->port.rfind("/dev/ttyUSB", 0), 0u);
        // The thread number follows the 11 characters of "/dev/ttyUSB".
        const int t = std::stoi(line->port.substr(11));
        const int n = next[line->port]++; // one thread's lines keep their order
        // The n-th line seen for a port must be that thread's n-th frame: lines of different
        // threads may interleave, but one thread's stay in order.
        EXPECT_EQ(line->bytes, frameOf(t, n));
        EXPECT_EQ(line->direction, n % 2 == 0 ? TraceDirection::Sent : TraceDirection::Received);
        EXPECT_EQ(line->complete, n % 3 != 0);
        // Each time is taken while the writing ran, between the two clock readings.
        EXPECT_GE(line->time, before);
        EXPECT_LE(line->time, after);
    }
    // Each thread's count reaches kFrames, so no port lost a line to another.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next["/dev/ttyUSB" + std::to_string(t)], kFrames);
    }
}

TEST(TraceFileTest, UnopenableFileThrowsWithThePath) {
    TempDir dir;
    struct Case {
        fs::path path;
        int error;
    };
    // A path under a missing folder fails with ENOENT, and the folder itself with EISDIR.
    const Case cases[] = {
        {dir.Path() / "no-such-folder" / "trace.txt", ENOENT},
        {dir.Path(), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The constructor must throw std::system_error carrying the errno and a message with the
        // path; if it opens instead, the case fails.
        try {
            led::TraceFile trace(c.path.string());
            ADD_FAILURE() << "opened";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.error);
            EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
        }
    }
}

// A trace that cannot be written never stops the exchange, but is told afterwards.
TEST(TraceFileTest, AFailedWriteIsKeptForLater) {
    TempDir dir;
    // A writable file reports no write error after a frame.
    led::TraceFile good((dir.Path() / "trace.txt").string());
    good.Frame("/dev/ttyUSB0", TraceDirection::Sent, Bytes(4, 0x02), true);
    EXPECT_EQ(good.WriteError(), 0);

    // Writing to /dev/full fails with ENOSPC; Frame does not throw, and the error stays readable
    // through WriteError.
    led::TraceFile full("/dev/full");
    full.Frame("/dev/ttyUSB0", TraceDirection::Sent, Bytes(4, 0x02), true);
    EXPECT_EQ(full.WriteError(), ENOSPC);
}

// Keeps what the link reports.
class TraceRecorder : public led::TraceSink {
  public:
    // One reported frame; the defaulted equality lets a whole list be compared with the expected
    // one.
    struct Entry {
        std::string port;
        TraceDirection direction;
        Bytes bytes;
        bool complete;
        bool operator==(const Entry&) const = default;
    };
    void Frame(const std::string& port, TraceDirection direction,
               std::span<const std::uint8_t> bytes, bool complete) override {
        // The span is copied into an owned vector, since the bytes behind it need not outlive the
        // call.
        entries.push_back({port, direction, Bytes(bytes.begin(), bytes.end()), complete});
    }
    std::vector<Entry> entries;
};

// What a healthy receiver answers to the wire bytes of a request.
Bytes HealthyAnswer(const Bytes& wire) {
    // A fresh receiver fed the request byte by byte; only the last byte's result is kept, so the
    // answer has to come on the request's final byte, and no answer gives an empty vector.
    sim::Receiver receiver;
    std::optional<sim::Answer> answer;
    for (const std::uint8_t byte : wire) {
        answer = receiver.Accept(byte);
    }
    return answer ? answer->bytes : Bytes{};
}

// The probe request exactly as it goes on the wire, matched byte for byte against the sent entry.
const Bytes kProbeWire = {0x02, 0x81, 0x0A, 0x00, 0x18, 0xE7, 0x56, 0x61, 0x6E,
                          0x74, 0x6F, 0x72, 0x65, 0x6C, 0x69, 0x78, 0x00, 0x00,
                          0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xB5, 0x08, 0x03};

class LinkTraceTest : public testing::Test {
  protected:
    // The recorder is set on the link before any test body runs, so every exchange is traced.
    LinkTraceTest() { link.SetTrace(&trace); }
    // Waits for the receiver's next byte instead of sleeping: an answer goes on at
    // once, a dead line still ends after the link's 101 polls.
    void AwaitBytesInsteadOfSleeping() {
        link.SetSleep([this](milliseconds) { led::test::AwaitReceiverByte(link.Port()); });
    }
    std::unique_ptr<sim::Emulator> StartEmulator(sim::Faults faults = {}) {
        // The emulator runs a receiver with the given faults and the link's port reopens on its
        // path at 19200; the returned emulator must stay alive while the link uses it.
        auto emulator = std::make_unique<sim::Emulator>(sim::Receiver(faults));
        emulator->Start();
        link.Port().Reopen(19200, emulator->PortPath());
        return emulator;
    }
    using Entry = TraceRecorder::Entry;
    // Expected entries carry the port name the link reports, so they match whatever path the port
    // was reopened on.
    Entry Sent(const Bytes& bytes, bool complete = true) {
        return {link.Port().PortName(), TraceDirection::Sent, bytes, complete};
    }
    Entry Received(const Bytes& bytes, bool complete = true) {
        return {link.Port().PortName(), TraceDirection::Received, bytes, complete};
    }

    Recorder recorder;
    led::Image image = led::StartImage();
    Link link{recorder, image};
    TraceRecorder trace;
};

TEST_F(LinkTraceTest, ProbeAndReadAreTracedAsOnTheWire) {
    auto emulator = StartEmulator();
    AwaitBytesInsteadOfSleeping();
    // The probe is sent and its acknowledgement read in one call, and the trace holds exactly
    // those two frames.
    ASSERT_TRUE(link.SendRequest(0, 0, frame::kProbe, 0xE7, 0));
    ASSERT_FALSE(link.LinkError());
    const Bytes ack = {0x02, 0x06, 0x81, 0x18};
    // The acknowledgement is checked against the emulator's own answer, so the trace comparison
    // does not rest on a hand-written reply alone.
    ASSERT_EQ(HealthyAnswer(kProbeWire), ack);
    EXPECT_EQ(trace.entries, (std::vector<Entry>{Sent(kProbeWire), Received(ack)}));

    trace.entries.clear();
    // A read of 4100 bytes at 0x88000; the traced request must equal the frame built from the same
    // fields.
    ASSERT_TRUE(link.SendRequest(0x88000, 4100, frame::kRead, 0xED, 0));
    Bytes reply;
    ASSERT_TRUE(link.ReceiveFrame(reply));
    const Bytes readWire = frame::WireRequest(130, 0x88000, 4100, frame::kRead, 0xED);
    ASSERT_EQ(trace.entries.size(), 2u);
    EXPECT_EQ(trace.entries[0], Sent(readWire));
    const Entry& answer = trace.entries[1];
    EXPECT_EQ(answer, Received(HealthyAnswer(readWire)));
    ASSERT_FALSE(answer.bytes.empty());
    // The traced reply ends in 0x03; with it stripped, unescaped and checked for 4100 data bytes,
    // it must equal the receiver's bank 0.
    EXPECT_EQ(answer.bytes.back(), 0x03);
    const Bytes plain = frame::UnescapeFrame(Bytes(answer.bytes.begin(), answer.bytes.end() - 1));
    const auto data = frame::ReplyData(plain, 4100);
    ASSERT_TRUE(data);
    // The bank is copied into a vector inside the callback, and that copy is what the data is
    // compared with.
    const Bytes bank0 = emulator->WithReceiver([](sim::Receiver& r) {
        const auto bank = r.Bank(0);
        return Bytes(bank.begin(), bank.end());
    });
    EXPECT_TRUE(std::equal(data->begin(), data->end(), bank0.begin(), bank0.end()));
}

// The trace shows the reply as it came, early end bytes and the end byte included,
// while the link stores neither.
TEST_F(LinkTraceTest, ReplyIsTracedWithTheEndBytesTheLinkDrops) {
    // A bare pty stands in for the receiver, so the test writes the reply bytes itself.
    BarePty pty;
    link.Port().Reopen(19200, pty.Path());
    AwaitBytesInsteadOfSleeping();
    // Eighteen bytes go on the wire: a stray 0x03, the start byte, twelve data bytes, a 0x03 after
    // 13 stored bytes, the pair 1B FC and the end byte.
    Bytes wire = {0x03, 0x02};
    for (std::uint8_t b = 0x40; b < 0x4C; ++b) {
        wire.push_back(b);
    }
    wire.push_back(0x03); // 13 stored: dropped
    wire.push_back(0x1B);
    wire.push_back(0xFC);
    wire.push_back(0x03); // the end
    pty.Send(wire);
    Bytes reply;
    ASSERT_TRUE(link.ReceiveFrame(reply));
    // Fifteen are stored, the start byte, the twelve data bytes and 1B FC as they came, with all
    // three 0x03 left out; the trace keeps all eighteen as one complete received frame.
    EXPECT_EQ(reply.size(), 15u);
    EXPECT_EQ(trace.entries, std::vector<Entry>{Received(wire)});
}

TEST_F(LinkTraceTest, SilentReceiverGivesAnIncompleteEmptyAnswer) {
    sim::Faults silent;
    // The silent fault makes the emulator answer nothing at all.
    silent.silent = true;
    auto emulator = StartEmulator(silent);
    link.SetSleep([](milliseconds) {}); // nothing will come: the 101 polls at once
    // The quiet probe gives up inside SendRequest, while the read's SendRequest succeeds and
    // ReceiveFrame gives up instead.
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet probe" : "read");
        trace.entries.clear();
        link.SetQuiet(quiet);
        Bytes reply;
        if (quiet) {
            EXPECT_FALSE(link.SendRequest(0, 0, frame::kProbe, 0xE7, 0));
        } else {
            EXPECT_TRUE(link.SendRequest(0xEFFE0, 12, frame::kRead, 0xED, 0));
            EXPECT_FALSE(link.ReceiveFrame(reply));
        }
        ASSERT_EQ(trace.entries.size(), 2u);
        EXPECT_EQ(trace.entries[0].direction, TraceDirection::Sent);
        // Whichever call gave up, the answer is traced as an empty, incomplete frame.
        EXPECT_EQ(trace.entries[1], Received({}, false));
    }
}

TEST_F(LinkTraceTest, OverlongReplyIsTracedIncompleteUpToTheByteThatDidNotFit) {
    sim::Faults overlong;
    // The overlong fault makes the reply longer than the link's buffer.
    overlong.overlongReply = true;
    auto emulator = StartEmulator(overlong);
    AwaitBytesInsteadOfSleeping();
    ASSERT_TRUE(link.SendRequest(0xEFFE0, 12, frame::kRead, 0xED, 0));
    Bytes reply;
    EXPECT_FALSE(link.ReceiveFrame(reply));
    ASSERT_EQ(trace.entries.size(), 2u);
    const Entry& answer = trace.entries[1];
    EXPECT_FALSE(answer.complete);
    // The trace stops at the byte that did not fit, one past kBufferSize, and marks the frame
    // incomplete; what the link kept is a prefix of it.
    ASSERT_EQ(answer.bytes.size(), frame::kBufferSize + 1);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), answer.bytes.begin()));
}

// A line that goes down mid-exchange: the port raises ECommError, and what was on
// the line before it is still traced, as incomplete.
TEST_F(LinkTraceTest, HangUpMidReplyTracesThePartialReply) {
    sim::Faults hangUp;
    // The emulator hangs up after 100 bytes of its answer.
    hangUp.hangUpAfter = 100;
    auto emulator = StartEmulator(hangUp);
    AwaitBytesInsteadOfSleeping();
    ASSERT_TRUE(link.SendRequest(0x88000, 4100, frame::kRead, 0xED, 0));
    Bytes reply;
    // The hang-up comes out of ReceiveFrame as ECommError, yet the answer entry is still written,
    // marked incomplete.
    EXPECT_THROW(link.ReceiveFrame(reply), led::ECommError);
    ASSERT_EQ(trace.entries.size(), 2u);
    const Entry& answer = trace.entries[1];
    EXPECT_FALSE(answer.complete);
    // The hang-up discards what the port had not yet read, so fewer may arrive.
    const Bytes whole = HealthyAnswer(frame::WireRequest(129, 0x88000, 4100, frame::kRead, 0xED));
    // At most 100 bytes came, and they must be the start of what a healthy receiver answers to the
    // same request.
    ASSERT_LE(answer.bytes.size(), 100u);
    EXPECT_TRUE(std::equal(answer.bytes.begin(), answer.bytes.end(), whole.begin()));
}

TEST_F(LinkTraceTest, PortFailingMidExchangeStillTracesWhatCame) {
    struct Case {
        const char* what;
        bool frame;
    };
    // The failure is tried once in reading an acknowledgement and once in reading a reply frame.
    const Case cases[] = {{"acknowledgement", false}, {"reply frame", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BarePty pty;
        Recorder rec;
        // Each case gets a link, pty and trace of its own, so nothing carries over from the first
        // case.
        Link hung(rec, image);
        TraceRecorder seen;
        hung.SetTrace(&seen);
        hung.Port().Reopen(19200, pty.Path());
        const Bytes early = {0x02, 0x06, 0x81};
        // Three bytes reach the port before the line goes down: the start of an acknowledgement.
        pty.Send(early);
        // The line goes down once the port has read what came.
        hung.SetSleep([&](milliseconds) { pty.HangUp(); });
        // Four bytes are asked for and only three came, so the read has to wait, and that first
        // wait hangs up the line.
        Bytes buffer(4);
        EXPECT_THROW(c.frame ? hung.ReceiveFrame(buffer) : hung.ReceiveCount(buffer),
                     led::ECommError);
        ASSERT_EQ(seen.entries.size(), 1u);
        // The entry keeps the three bytes read before the failure, under the pty's path, marked
        // incomplete.
        EXPECT_EQ(seen.entries[0], (Entry{pty.Path(), TraceDirection::Received, early, false}));
    }
}

TEST_F(LinkTraceTest, FailedWriteIsTracedIncomplete) {
    BarePty pty;
    link.Port().Reopen(19200, pty.Path());
    // The line is down before anything is written, so SendBytes fails.
    pty.HangUp();
    const Bytes bytes = {0x02, 0x41, 0x03};
    EXPECT_THROW(link.SendBytes(bytes), led::ECommError);
    // The sent entry holds all the bytes that were to be written, marked incomplete.
    EXPECT_EQ(trace.entries, std::vector<Entry>{Sent(bytes, false)});
}

} // namespace

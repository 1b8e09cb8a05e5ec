// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "await_receiver.h"
#include "bare_pty.h"
#include "emulator.h"
#include "image.h"
#include "link.h"
#include "recorder.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using led::Link;
using led::MessageKind;
using led::test::BarePty;
using led::test::RecordedMessage;
using led::test::Recorder;
namespace frame = led::frame;
namespace sim = led::sim;

const RecordedMessage kTransmitError{MessageKind::Plain, "Transmit Error!"};

class LinkTest : public testing::Test {
  protected:
    // The link's sleep made to wait for the receiver's next byte instead of for a
    // fixed time: a live exchange goes on the moment a byte arrives, and a dead one
    // ends after 101 short waits.
    void AwaitBytesInsteadOfSleeping(std::chrono::milliseconds each = 20ms) {
        link.SetSleep([this, each](std::chrono::milliseconds ms) {
            sleeps.push_back(ms);
            led::test::AwaitReceiverByte(link.Port(), static_cast<int>(each.count()));
        });
    }
    std::unique_ptr<sim::Emulator> StartEmulator(sim::Faults faults = {}) {
        auto emulator = std::make_unique<sim::Emulator>(sim::Receiver(faults));
        emulator->Start();
        link.Port().Reopen(19200, emulator->PortPath());
        return emulator;
    }

    Recorder recorder;
    led::Image image = led::StartImage();
    Link link{recorder, image};
    std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(LinkTest, SequenceRunsFrom129To254ThenWrapsTo128) {
    EXPECT_EQ(link.Sequence(), 128);
    // A read on a closed port sends nothing but still takes a sequence number.
    std::vector<int> seen;
    for (int i = 0; i < 128; ++i) {
        EXPECT_FALSE(link.SendRequest(0x88000, 4100, frame::kRead, 0xED, 0));
        seen.push_back(link.Sequence());
    }
    EXPECT_EQ(seen.front(), 129);
    EXPECT_EQ(seen[125], 254);
    EXPECT_EQ(seen[126], 128);
    EXPECT_EQ(seen[127], 129);
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 128);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 254);
}

TEST_F(LinkTest, ClosedPortSendsNothingAndShowsNothing) {
    const Bytes bytes = {1, 2, 3};
    EXPECT_FALSE(link.SendBytes(bytes));
    Bytes ack(4);
    EXPECT_FALSE(link.ReceiveCount(ack));
    Bytes reply;
    EXPECT_FALSE(link.ReceiveFrame(reply));
    EXPECT_FALSE(link.LinkError());
    // An acknowledged command whose wait cannot even start is a failed exchange.
    EXPECT_FALSE(link.SendRequest(0, 0, frame::kProbe, 0xE7, 0));
    EXPECT_TRUE(link.LinkError());
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(recorder.progress, 0);
}

TEST_F(LinkTest, SendBytesWritesAndAdvancesTheProgress) {
    BarePty pty;
    link.Port().Reopen(19200, pty.Path());
    recorder.progress = 5;
    const Bytes bytes = {0x02, 0x03, 0x1B, 0x41};
    EXPECT_TRUE(link.SendBytes(bytes));
    EXPECT_EQ(recorder.progress, 9);
    EXPECT_EQ(pty.Drain(), bytes);
}

// A receiver that never answers: each byte gets 101 polls, with the pump and a
// sleep after every empty one; quiet probes poll every 3 ms and say nothing.
TEST_F(LinkTest, SilentReceiverTimesOutAfter101PollsPerByte) {
    struct Case {
        const char* what;
        bool quiet;
        bool frame;
        std::chrono::milliseconds sleep;
        bool message;
    };
    const Case cases[] = {
        {"acknowledgement", false, false, 50ms, true},
        {"quiet acknowledgement", true, false, 3ms, false},
        {"reply frame", false, true, 50ms, true},
        {"reply frame, quiet has no effect", true, true, 50ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BarePty pty;
        Recorder rec;
        rec.progress = 77;
        Link quietLink(rec, image);
        std::vector<std::chrono::milliseconds> slept;
        quietLink.SetSleep([&](std::chrono::milliseconds ms) { slept.push_back(ms); });
        quietLink.Port().Reopen(19200, pty.Path());
        quietLink.SetQuiet(c.quiet);

        Bytes reply;
        Bytes ack(4);
        const bool ok = c.frame ? quietLink.ReceiveFrame(reply) : quietLink.ReceiveCount(ack);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(quietLink.LinkError());
        EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(101, c.sleep));
        EXPECT_EQ(rec.pumps, 101);
        if (c.message) {
            EXPECT_EQ(rec.messages, std::vector<RecordedMessage>{kTransmitError});
            EXPECT_EQ(rec.statuses, std::vector<std::string>{" Ready"});
            EXPECT_EQ(rec.progress, 0);
        } else {
            EXPECT_TRUE(rec.messages.empty());
            EXPECT_TRUE(rec.statuses.empty());
            EXPECT_EQ(rec.progress, 77);
        }
    }
}

// Bytes of an acknowledgement that each come during the n-th sleep of their wait:
// the 100th sleep is followed by the 101st and last poll, the 101st by none.
TEST_F(LinkTest, PollCountStartsAgainForEveryByte) {
    struct Case {
        std::vector<int> comeAt;
        bool ok;
        std::size_t totalSleeps;
    };
    const Case cases[] = {
        {{100, 100, 100, 100}, true, 400},
        {{1, 100, 101, 1}, false, 202},
    };
    for (const auto& c : cases) {
        BarePty pty;
        Recorder rec;
        Link scripted(rec, image);
        scripted.Port().Reopen(19200, pty.Path());
        const Bytes ack = {0x02, 0x06, 0x81, 0x18};
        std::size_t next = 0;
        int sinceLast = 0;
        std::size_t total = 0;
        scripted.SetSleep([&](std::chrono::milliseconds) {
            ++total;
            if (next < ack.size() && ++sinceLast == c.comeAt[next]) {
                pty.Send(Bytes{ack[next++]});
                sinceLast = 0;
            }
        });
        EXPECT_EQ(scripted.SendRequest(0, 0, frame::kProbe, 0xE7, 0), c.ok);
        EXPECT_EQ(scripted.LinkError(), !c.ok);
        EXPECT_EQ(total, c.totalSleeps);
        EXPECT_EQ(rec.messages.size(), c.ok ? 0u : 1u);
    }
}

TEST_F(LinkTest, EarlyEndBytesAreDroppedAndNothingAfterTheEndIsRead) {
    BarePty pty;
    link.Port().Reopen(19200, pty.Path());
    AwaitBytesInsteadOfSleeping();
    Bytes wire = {0x03};
    Bytes expected;
    for (std::uint8_t b = 0x40; b < 0x4A; ++b) { // 10 stored
        wire.push_back(b);
        expected.push_back(b);
    }
    wire.push_back(0x03);
    for (std::uint8_t b = 0x50; b < 0x54; ++b) { // 14 stored
        wire.push_back(b);
        expected.push_back(b);
    }
    wire.push_back(0x03); // still one short of 15
    wire.push_back(0x1B);
    expected.push_back(0x1B);
    wire.push_back(0x03); // the end
    wire.push_back(0x77); // the next answer's business
    pty.Send(wire);

    Bytes reply;
    ASSERT_TRUE(link.ReceiveFrame(reply));
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(recorder.progress, 15);
    EXPECT_EQ(link.Port().BytesWaiting(), 1);
    EXPECT_FALSE(link.LinkError());
}

// The reply buffer holds 10,000 bytes: a reply that fits is received whole, one
// byte more is a failed exchange and never stored.
TEST_F(LinkTest, ReplyLongerThanTheBufferFails) {
    for (const std::size_t stored : {std::size_t{10000}, std::size_t{10001}}) {
        SCOPED_TRACE(stored);
        BarePty pty;
        Recorder rec;
        Link bounded(rec, image);
        bounded.Port().Reopen(19200, pty.Path());
        bounded.SetSleep(
            [&](std::chrono::milliseconds) { led::test::AwaitReceiverByte(bounded.Port(), 200); });
        Bytes wire(stored, 0x55);
        wire.push_back(0x03);
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < wire.size()) {
                const ssize_t n = ::write(pty.Master(), wire.data() + done, wire.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
        });
        Bytes reply;
        const bool ok = bounded.ReceiveFrame(reply);
        writer.join();
        EXPECT_LE(reply.size(), 10000u);
        if (stored <= 10000) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(reply.size(), stored);
            EXPECT_FALSE(bounded.LinkError());
            EXPECT_TRUE(rec.messages.empty());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(bounded.LinkError());
            EXPECT_EQ(rec.messages, std::vector<RecordedMessage>{kTransmitError});
            EXPECT_EQ(rec.LastStatus(), " Ready");
            EXPECT_EQ(rec.progress, 0);
        }
    }
}

// A port whose line only ever brings end bytes, and one whose output queue lets
// the bytes written leave a few at a time before the receiver answers.
class StandInPort final : public led::SerialPort {
  public:
    void Reopen(int, const std::string&) override { open_ = true; }
    void Close() override { open_ = false; }
    void Write(const std::uint8_t*, std::size_t count) override {
        written += count;
        queued_ += static_cast<int>(count);
    }
    std::uint8_t ReadByte() override {
        // Endless, unless the link stops reading: a bound that keeps the test alone
        // from hanging when it does not.
        if (++taken > kEndless) {
            throw led::ECommError(led::comm::kRead, EIO);
        }
        return endBytes ? frame::kEnd : answer[answered++];
    }
    int BytesWaiting() override {
        if (endBytes) {
            return 1;
        }
        // Each look at the line sees a little more of the request gone; the answer
        // comes once all of it has.
        queued_ = std::max(0, queued_ - kLeavingPerLook);
        return queued_ == 0 ? static_cast<int>(answer.size() - answered) : 0;
    }
    void Purge() override { queued_ = 0; }
    void WaitReadable(std::chrono::milliseconds, std::chrono::milliseconds) const override {}
    int OutputQueued() noexcept override { return queued_; }
    bool IsOpen() const noexcept override { return open_; }
    const std::string& PortName() const noexcept override { return name_; }

    static constexpr std::size_t kEndless = 1000000;
    static constexpr int kLeavingPerLook = 100;
    bool endBytes = false;
    Bytes answer = {0x02, 0x06, 0x81, 0x11};
    std::size_t answered = 0;
    std::size_t taken = 0;
    std::size_t written = 0;

  private:
    bool open_ = false;
    int queued_ = 0;
    std::string name_ = "/dev/stand-in";
};

// End bytes among the first 15 are dropped, not counted as stored; but each counts
// against the 10,000-byte buffer, so a line that sends nothing else ends the wait
// as a time-out does.
TEST_F(LinkTest, AStreamOfEndBytesFailsLikeATimeOut) {
    StandInPort port;
    port.endBytes = true;
    link.UsePort(port);
    link.SetSleep([](std::chrono::milliseconds) {});
    port.Reopen(19200, "stand-in");
    Bytes reply;
    EXPECT_FALSE(link.ReceiveFrame(reply));
    EXPECT_TRUE(reply.empty());
    EXPECT_LE(port.taken, 10001u);
    EXPECT_TRUE(link.LinkError());
    EXPECT_EQ(recorder.messages, std::vector<RecordedMessage>{kTransmitError});
    EXPECT_EQ(recorder.LastStatus(), " Ready");
    EXPECT_EQ(recorder.progress, 0);
}

// The bar counts the bytes of a frame as they leave the port, not all at once when
// the driver took them: a bank's 4,100 steps advance while the frames go out.
TEST_F(LinkTest, ProgressFollowsTheBytesAsTheyLeave) {
    struct Positions : Recorder {
        std::vector<int> seen;
        void AdvanceProgress(int by) override {
            Recorder::AdvanceProgress(by);
            seen.push_back(progress);
        }
    } positions;
    Link paced(positions, image);
    StandInPort port;
    paced.UsePort(port);
    paced.SetSleep([](std::chrono::milliseconds) {});
    port.Reopen(19200, "stand-in");
    EXPECT_TRUE(paced.SendRequest(0x88000, 2054, frame::kWrite, 0xEE, 0));
    EXPECT_FALSE(paced.LinkError());
    const int frameBytes = static_cast<int>(port.written);
    ASSERT_FALSE(positions.seen.empty());
    // The whole frame in the end, in steps no larger than what left at each look.
    EXPECT_EQ(positions.progress, frameBytes);
    EXPECT_GE(positions.seen.size(),
              static_cast<std::size_t>(frameBytes / StandInPort::kLeavingPerLook));
    int before = 0;
    for (const int position : positions.seen) {
        EXPECT_GT(position, before);
        EXPECT_LE(position - before, StandInPort::kLeavingPerLook);
        before = position;
    }
}

TEST_F(LinkTest, FirstRequestsOnTheWireAreProbe129AndRead130) {
    auto emulator = StartEmulator();
    AwaitBytesInsteadOfSleeping();
    EXPECT_TRUE(link.SendRequest(0, 0, frame::kProbe, 0xE7, 0));
    auto wire = emulator->WithReceiver([](sim::Receiver& r) { return r.LastWire(); });
    wire.push_back(0x03);
    EXPECT_EQ(wire, frame::WireRequest(129, 0, 0, frame::kProbe, 0xE7));
    EXPECT_EQ(wire[1], 0x81);

    EXPECT_TRUE(link.SendRequest(0x88000, 4100, frame::kRead, 0xED, 0));
    Bytes reply;
    ASSERT_TRUE(link.ReceiveFrame(reply));
    wire = emulator->WithReceiver([](sim::Receiver& r) { return r.LastWire(); });
    wire.push_back(0x03);
    EXPECT_EQ(wire, frame::WireRequest(130, 0x88000, 4100, frame::kRead, 0xED));
    EXPECT_FALSE(link.LinkError());
}

// What writing a bank does: two erases, two overlapping writes of 2,054 bytes
// (the second reaching 4 bytes past the image), then the bank read back.
TEST_F(LinkTest, ErasedAndWrittenBankReadsBackEqual) {
    auto emulator = StartEmulator();
    AwaitBytesInsteadOfSleeping();
    // Bytes that need escaping, and the stamp over them.
    for (std::size_t i = 0x900; i < 0x980; ++i) {
        image[i] = (i % 2 == 0) ? 0x03 : 0x1B;
    }
    led::StampImage(image);

    for (const std::uint16_t bank : {std::uint16_t{0}, std::uint16_t{1}}) {
        SCOPED_TRACE(bank);
        const std::uint32_t base = 0x88000 + 0x20000u * bank;
        EXPECT_TRUE(link.SendRequest(base, 0, frame::kErase, 0xEF, bank));
        EXPECT_TRUE(link.SendRequest(base + 0x8000, 0, frame::kErase, 0xEF, bank));
        EXPECT_TRUE(link.SendRequest(base, 2054, frame::kWrite, 0xEE, bank));
        EXPECT_TRUE(link.SendRequest(base + 2050, 2054, frame::kWrite, 0xEE, bank));
        ASSERT_FALSE(link.LinkError());

        EXPECT_TRUE(link.SendRequest(base, 4100, frame::kRead, 0xED, bank));
        const int before = recorder.progress;
        Bytes reply;
        ASSERT_TRUE(link.ReceiveFrame(reply));
        EXPECT_EQ(recorder.progress - before, static_cast<int>(reply.size()));
        const auto plain = frame::UnescapeFrame(reply);
        const auto data = frame::ReplyData(plain, 4100);
        ASSERT_TRUE(data);
        EXPECT_TRUE(std::equal(data->begin(), data->end(), image.begin(), image.end()));

        const Bytes beyond = emulator->WithReceiver([&](sim::Receiver& r) {
            return Bytes(r.Memory().begin() + base + 4100, r.Memory().begin() + base + 4104);
        });
        EXPECT_EQ(beyond, Bytes(4, 0xFF)); // filled as erased, not read past the image
    }
    EXPECT_FALSE(link.LinkError());
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(LinkTest, UnansweredOrRefusedCommandsSetTheLinkErrorFlag) {
    struct Case {
        const char* what;
        sim::Faults faults;
        std::uint8_t command;
        bool returns;
        bool message;
    };
    sim::Faults nak;
    nak.nakCommand = frame::kProbe;
    sim::Faults noAck;
    noAck.noAckCommand = frame::kErase;
    sim::Faults nakWrite;
    nakWrite.nakCommand = frame::kWrite;
    const Case cases[] = {
        {"negative probe", nak, frame::kProbe, true, false},
        {"negative write", nakWrite, frame::kWrite, true, false},
        {"erase never acknowledged", noAck, frame::kErase, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        Link faulty(rec, image);
        sim::Emulator emulator{sim::Receiver(c.faults)};
        emulator.Start();
        faulty.Port().Reopen(19200, emulator.PortPath());
        faulty.SetSleep(
            [&](std::chrono::milliseconds) { led::test::AwaitReceiverByte(faulty.Port()); });
        const std::uint32_t address = c.command == frame::kProbe ? 0 : 0x88000;
        const std::uint16_t length = c.command == frame::kWrite ? 16 : 0;
        EXPECT_EQ(faulty.SendRequest(address, length, c.command, frame::Complement(c.command), 0),
                  c.returns);
        EXPECT_TRUE(faulty.LinkError());
        if (c.message) {
            EXPECT_EQ(rec.messages, std::vector<RecordedMessage>{kTransmitError});
            EXPECT_EQ(rec.LastStatus(), " Ready");
        } else {
            EXPECT_TRUE(rec.messages.empty());
            EXPECT_TRUE(rec.statuses.empty());
        }
    }
}

TEST_F(LinkTest, BrokenRepliesEndInTransmitError) {
    struct Case {
        const char* what;
        sim::Faults faults;
    };
    sim::Faults cut;
    cut.cutReplyAfter = 20;
    sim::Faults overlong;
    overlong.overlongReply = true;
    const Case cases[] = {{"cut after 20 bytes", cut}, {"overlong", overlong}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        Link faulty(rec, image);
        sim::Emulator emulator{sim::Receiver(c.faults)};
        emulator.Start();
        faulty.Port().Reopen(19200, emulator.PortPath());
        faulty.SetSleep(
            [&](std::chrono::milliseconds) { led::test::AwaitReceiverByte(faulty.Port()); });
        EXPECT_TRUE(faulty.SendRequest(0x88000, 4100, frame::kRead, 0xED, 0));
        Bytes reply;
        EXPECT_FALSE(faulty.ReceiveFrame(reply));
        EXPECT_LE(reply.size(), 10000u);
        EXPECT_TRUE(faulty.LinkError());
        EXPECT_EQ(rec.messages, std::vector<RecordedMessage>{kTransmitError});
        EXPECT_EQ(rec.LastStatus(), " Ready");
        EXPECT_EQ(rec.progress, 0);
    }
}

TEST_F(LinkTest, GarbledReplyWithALoneEscapeIsReceivedAndUnescapedSafely) {
    sim::Faults garbled;
    garbled.garbledReply = true;
    auto emulator = StartEmulator(garbled);
    AwaitBytesInsteadOfSleeping();
    EXPECT_TRUE(link.SendRequest(0xEFFE0, 12, frame::kRead, 0xED, 0));
    Bytes reply;
    ASSERT_TRUE(link.ReceiveFrame(reply));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.back(), 0x1B);
    const auto plain = frame::UnescapeFrame(reply);
    EXPECT_EQ(plain, frame::UnescapeFrame(Bytes(reply.begin(), reply.end() - 1)));
    const auto data = frame::ReplyData(plain, 12);
    ASSERT_TRUE(data);
    const std::string identity(data->begin(), data->end());
    EXPECT_NE(identity, "FLEX    2.40"); // the data really were changed
    EXPECT_FALSE(link.LinkError());
}

TEST_F(LinkTest, HangUpMidTransferRaisesECommError) {
    sim::Faults hangUp;
    hangUp.hangUpAfter = 100;
    auto emulator = StartEmulator(hangUp);
    AwaitBytesInsteadOfSleeping();
    EXPECT_TRUE(link.SendRequest(0x88000, 4100, frame::kRead, 0xED, 0));
    Bytes reply;
    EXPECT_THROW(link.ReceiveFrame(reply), led::ECommError);
}

} // namespace

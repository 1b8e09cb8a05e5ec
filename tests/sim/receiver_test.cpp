// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

#include "frame.h"
#include "image.h"
#include "receiver.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace frame = led::frame;
namespace sim = led::sim;

// Feeds a whole request to the receiver; the answer to its end byte.
std::optional<sim::Answer> Ask(sim::Receiver& r, const Bytes& wire) {
    // Only the answer to the last byte is kept; each earlier Accept result is overwritten.
    std::optional<sim::Answer> answer;
    for (const auto b : wire) {
        answer = r.Accept(b);
    }
    return answer;
}

Bytes Request(std::uint8_t command, std::uint32_t address, std::uint16_t length,
              const Bytes& data = {}, std::uint8_t sequence = 140) {
    // The complement is computed from the command, so these requests are well formed unless a test
    // changes them.
    return frame::WireRequest(sequence, address, length, command, frame::Complement(command), data);
}

// The requested data of a reply answer; nothing when it is not a well-formed reply.
std::optional<Bytes> ReplyData(const sim::Answer& answer, std::size_t length) {
    // A reply must have at least kMinReplyBytes before its end byte, and the end byte must come
    // last.
    if (answer.bytes.size() < frame::kMinReplyBytes + 1 || answer.bytes.back() != frame::kEnd) {
        return std::nullopt;
    }
    const Bytes body(answer.bytes.begin(), answer.bytes.end() - 1);
    // An end byte left in the body would mean the reply did not escape its data.
    if (std::count(body.begin(), body.end(), frame::kEnd) != 0) {
        return std::nullopt;
    }
    const auto plain = frame::UnescapeFrame(body);
    const auto data = frame::ReplyData(plain, length);
    if (!data) {
        return std::nullopt;
    }
    return Bytes(data->begin(), data->end());
}

TEST(ReceiverTest, AcknowledgesProbe) {
    sim::Receiver r;
    const auto answer = Ask(r, Request(frame::kProbe, 0, 0));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->bytes.size(), 4u);
    // 0x06 is the ASCII ACK.
    EXPECT_EQ(answer->bytes[1], 0x06);
}

TEST(ReceiverTest, StartsBlankWithFlexIdentity) {
    sim::Receiver r;
    for (int bank = 0; bank < 2; ++bank) {
        // Every byte of both banks of a new receiver reads 0xFF, as erased flash does.
        EXPECT_TRUE(std::all_of(r.Bank(bank).begin(), r.Bank(bank).end(),
                                [](auto b) { return b == 0xFF; }));
    }
    const auto id = ReplyData(*Ask(r, Request(frame::kRead, 0xEFFE0, 12)), 12);
    ASSERT_TRUE(id);
    EXPECT_EQ(std::string(id->begin(), id->end()), "FLEX    2.40");
}

TEST(ReceiverTest, IdentityKinds) {
    struct Case {
        sim::Identity identity;
        Bytes field;
    };
    // Exactly 12 characters of the literal are taken, with no terminator.
    const auto text = [](const char* s) { return Bytes(s, s + 12); };
    const Case cases[] = {
        {sim::Identity::Flex, text("FLEX    1.07")},
        {sim::Identity::Pocsag, text("POCSAG  1.07")},
        {sim::Identity::Blank, Bytes(12, 0xFF)},
    };
    for (const auto& c : cases) {
        sim::Receiver r;
        r.SetIdentity(c.identity, "1.07");
        EXPECT_EQ(ReplyData(*Ask(r, Request(frame::kRead, 0xEFFE0, 12)), 12), c.field);
    }
}

TEST(ReceiverTest, EraseThenWriteStoresExactlyAndUnerasedFlashKeepsItsZeros) {
    sim::Receiver r;
    Bytes data(2054);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The product is cut to a byte, e.g. i = 40 gives 280, stored as 24, so the pattern does
        // not repeat every 256 bytes.
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    ASSERT_EQ(Ask(r, Request(frame::kErase, 0x88000, 0))->bytes[1], 0x06);
    ASSERT_EQ(Ask(r, Request(frame::kWrite, 0x88000, 2054, data))->bytes[1], 0x06);
    EXPECT_EQ(ReplyData(*Ask(r, Request(frame::kRead, 0x88000, 2054)), 2054), data);

    // Writing again without an erase only clears more bits.
    const Bytes ones(2054, 0xF0);
    ASSERT_EQ(Ask(r, Request(frame::kWrite, 0x88000, 2054, ones))->bytes[1], 0x06);
    const auto mixed = ReplyData(*Ask(r, Request(frame::kRead, 0x88000, 2054)), 2054);
    ASSERT_TRUE(mixed);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Writes combine with AND: e.g. data[40] = 0x18 becomes 0x18 & 0xF0 = 0x10, and data[1] =
        // 0x07 becomes 0x00.
        ASSERT_EQ((*mixed)[i], data[i] & 0xF0) << i;
    }
    // An erase clears its own 32 KiB sector and no other.
    r.Memory()[0x90000] = 0x00;
    ASSERT_EQ(Ask(r, Request(frame::kErase, 0x88000, 0))->bytes[1], 0x06);
    EXPECT_EQ(r.Memory()[0x88000], 0xFF);
    EXPECT_EQ(r.Memory()[0x8FFFF], 0xFF);
    EXPECT_EQ(r.Memory()[0x90000], 0x00);
}

TEST(ReceiverTest, RefusesBrokenAndOutOfRangeRequests) {
    sim::Receiver r;
    Bytes badChecksum = frame::BuildRequest(140, 0, 0, frame::kProbe, 0xE7);
    // The checksum is the frame's last byte; it is flipped before escaping, and then the end byte
    // is added by hand.
    badChecksum.back() ^= 0x01;
    auto wire = frame::EscapeFrame(badChecksum);
    wire.push_back(0x03);
    const Bytes cases[] = {
        wire,
        Request(frame::kErase, 0x100000, 0),
        Request(frame::kWrite, 0xFFFFE, 4, Bytes{1, 2, 3, 4}),
        frame::WireRequest(140, 0, 0, 0x20, 0xDF),
    };
    for (const auto& c : cases) {
        const auto answer = Ask(r, c);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->bytes.size(), 4u);
        // 0x15 is the ASCII NAK.
        EXPECT_EQ(answer->bytes[1], 0x15);
    }
    // Line noise too short to be a request earns no answer at all.
    EXPECT_TRUE(Ask(r, Bytes{0x41, 0x42, 0x03})->bytes.empty());
}

TEST(ReceiverTest, ReplyIsEscapedAndEndedAndLongEnough) {
    sim::Receiver r;
    for (std::size_t i = 0; i < 64; ++i) {
        // The data holds 0x03, the end byte, along with 0x1B and 0x02 in turn, so the reply must
        // carry them inside its data and still decode back exactly.
        r.Memory()[0x88000 + i] = (i % 3 == 0) ? 0x03 : (i % 3 == 1) ? 0x1B : 0x02;
    }
    const Bytes expected(r.Memory().begin() + 0x88000, r.Memory().begin() + 0x88000 + 64);
    EXPECT_EQ(ReplyData(*Ask(r, Request(frame::kRead, 0x88000, 64)), 64), expected);
    // Even a read of nothing stands at least 15 bytes before its end byte.
    const auto empty = Ask(r, Request(frame::kRead, 0x88000, 0));
    // 16 means 15 bytes plus the end byte.
    EXPECT_GE(empty->bytes.size(), 16u);
}

TEST(ReceiverTest, CommandFaultsHitTheChosenOccurrence) {
    sim::Faults faults;
    faults.nakCommand = frame::kWrite;
    faults.nakOccurrence = 2;
    faults.noAckCommand = frame::kErase;
    sim::Receiver r(faults);
    const Bytes data(4, 0x00);
    // Occurrences are counted per command, so only the second write is refused and the third is
    // acknowledged again.
    EXPECT_EQ(Ask(r, Request(frame::kWrite, 0x88000, 4, data))->bytes[1], 0x06);
    EXPECT_EQ(Ask(r, Request(frame::kWrite, 0x88000, 4, data))->bytes[1], 0x15);
    EXPECT_EQ(Ask(r, Request(frame::kWrite, 0x88000, 4, data))->bytes[1], 0x06);
    // With noAck the answer exists but holds no bytes.
    EXPECT_TRUE(Ask(r, Request(frame::kErase, 0x88000, 0))->bytes.empty());
    EXPECT_EQ(Ask(r, Request(frame::kProbe, 0, 0))->bytes[1], 0x06);

    sim::Faults silent;
    silent.silent = true;
    sim::Receiver mute(silent);
    // A silent receiver answers nothing, whatever the command.
    EXPECT_TRUE(Ask(mute, Request(frame::kProbe, 0, 0))->bytes.empty());
    EXPECT_TRUE(Ask(mute, Request(frame::kRead, 0x88000, 4100))->bytes.empty());
}

TEST(ReceiverTest, ReplyFaults) {
    sim::Faults cut;
    cut.cutReplyAfter = 30;
    sim::Faults overlong;
    overlong.overlongReply = true;
    sim::Faults garbled;
    garbled.garbledReply = true;
    sim::Faults hangUp;
    hangUp.hangUpAfter = 50;
    sim::Faults secondOnly;
    secondOnly.cutReplyAfter = 10;
    secondOnly.replyFaultRead = 2;

    {
        sim::Receiver r(cut);
        const auto a = Ask(r, Request(frame::kRead, 0x88000, 100));
        EXPECT_EQ(a->bytes.size(), 30u);
        // The cut reply stops at exactly 30 bytes, with no end byte among them.
        EXPECT_EQ(std::count(a->bytes.begin(), a->bytes.end(), 0x03), 0);
    }
    {
        sim::Receiver r(overlong);
        const auto a = Ask(r, Request(frame::kRead, 0x88000, 100));
        const auto end = std::find(a->bytes.begin(), a->bytes.end(), 0x03);
        EXPECT_GT(end - a->bytes.begin(), 10000);
    }
    {
        sim::Receiver r(garbled);
        const auto a = Ask(r, Request(frame::kRead, 0x88000, 100));
        ASSERT_GE(a->bytes.size(), 2u);
        // A garbled reply ends in 0x1B right before its end byte.
        EXPECT_EQ(a->bytes[a->bytes.size() - 2], 0x1B);
        EXPECT_EQ(a->bytes.back(), 0x03);
        sim::Answer trimmed{Bytes(a->bytes.begin(), a->bytes.end() - 2), {}};
        trimmed.bytes.push_back(0x03);
        // With those two bytes swapped for a bare end byte, the reply either fails to decode or
        // gives data other than the blank 0xFF memory.
        EXPECT_NE(ReplyData(trimmed, 100), Bytes(100, 0xFF));
    }
    {
        sim::Receiver r(hangUp);
        EXPECT_EQ(Ask(r, Request(frame::kRead, 0x88000, 100))->hangUpAfter, 50u);
        // The probe's answer carries no hang-up, while the read's answer carries one after 50
        // bytes.
        EXPECT_FALSE(Ask(r, Request(frame::kProbe, 0, 0))->hangUpAfter);
    }
    {
        sim::Receiver r(secondOnly);
        EXPECT_TRUE(ReplyData(*Ask(r, Request(frame::kRead, 0x88000, 8)), 8));
        // replyFaultRead = 2 cuts only the second read, to 10 bytes; the first and third stay well
        // formed.
        EXPECT_EQ(Ask(r, Request(frame::kRead, 0x88000, 8))->bytes.size(), 10u);
        EXPECT_TRUE(ReplyData(*Ask(r, Request(frame::kRead, 0x88000, 8)), 8));
    }
}

TEST(ReceiverTest, DamageBreaksTheBankStampOnly) {
    led::Image image = led::StartImage();
    led::StampImage(image);
    for (int bank = 0; bank < 2; ++bank) {
        for (const bool stamp : {false, true}) {
            sim::Receiver r;
            r.LoadImage(image);
            // Damaging either the data or the stamp must leave this bank with an invalid stamp and
            // the other bank equal to the loaded image.
            stamp ? r.DamageBankStamp(bank) : r.DamageBankData(bank);
            led::Image damaged{};
            std::copy(r.Bank(bank).begin(), r.Bank(bank).end(), damaged.begin());
            led::Image other{};
            std::copy(r.Bank(1 - bank).begin(), r.Bank(1 - bank).end(), other.begin());
            EXPECT_FALSE(led::HasValidStamp(damaged)) << bank << stamp;
            EXPECT_EQ(other, image) << bank << stamp;
        }
    }
}

TEST(ReceiverTest, MemoryFileRoundTripAndBadFilesChangeNothing) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("ledprog-sim-memory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "receiver.mem";

    sim::Receiver writer;
    writer.Memory()[0x88000] = 0x12;
    writer.Memory()[0xFFFFF] = 0x34;
    std::string error;
    ASSERT_TRUE(writer.SaveMemory(file, error)) << error;
    // The file holds exactly the memory, with nothing else around it.
    EXPECT_EQ(std::filesystem::file_size(file), sim::kMemorySize);

    sim::Receiver reader;
    ASSERT_TRUE(reader.LoadMemory(file, error)) << error;
    EXPECT_TRUE(
        std::equal(reader.Memory().begin(), reader.Memory().end(), writer.Memory().begin()));

    const auto shortFile = dir / "short.mem";
    std::ofstream(shortFile) << "too short";
    const auto longFile = dir / "long.mem";
    {
        std::ofstream out(longFile, std::ios::binary);
        const Bytes big(sim::kMemorySize + 1, 0);
        out.write(reinterpret_cast<const char*>(big.data()),
                  static_cast<std::streamsize>(big.size()));
    }
    // The files tried are short, one byte too long, and missing. Each is refused with a message,
    // and the receiver keeps its new-receiver state: erased at 0x88000 and the F of its FLEX
    // identity at 0xEFFE0.
    for (const auto& bad : {shortFile, longFile, dir / "absent.mem"}) {
        sim::Receiver fresh;
        error.clear();
        EXPECT_FALSE(fresh.LoadMemory(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(fresh.Memory()[0x88000], 0xFF);
        EXPECT_EQ(fresh.Memory()[0xEFFE0], 'F');
    }
    // Saving into a directory that does not exist fails.
    EXPECT_FALSE(writer.SaveMemory(dir / "no-such-dir" / "x.mem", error));
    std::filesystem::remove_all(dir);
}

TEST(ReceiverTest, LogsValidRequestsInOrderAndKeepsOnlyTheLatest) {
    sim::Receiver r;
    Ask(r, Request(frame::kProbe, 0, 0));
    Bytes broken = Request(frame::kErase, 0x88000, 0);
    broken[5] ^= 0x01; // command complement no longer matches: refused, not logged
    Ask(r, broken);
    Ask(r, Request(frame::kErase, 0xA8000, 0));
    Ask(r, Request(frame::kRead, 0xEFFE0, 12));
    const std::vector<sim::LoggedRequest> expected = {
        {frame::kProbe, 0, 0}, {frame::kErase, 0xA8000, 0}, {frame::kRead, 0xEFFE0, 12}};
    // Each logged request keeps its command, address and length, in the order received.
    EXPECT_EQ(r.Requests(), expected);

    for (std::size_t i = 0; i < sim::Receiver::kKeptRequests; ++i) {
        Ask(r, Request(frame::kProbe, 0, 0));
    }
    // After kKeptRequests more probes the log has not grown past its bound, and the newest request
    // is last.
    EXPECT_LE(r.Requests().size(), sim::Receiver::kKeptRequests);
    EXPECT_EQ(r.Requests().back(), (sim::LoggedRequest{frame::kProbe, 0, 0}));
}

TEST(ReceiverTest, CommandNames) {
    for (const std::uint8_t c : {frame::kProbe, frame::kErase, frame::kWrite, frame::kRead}) {
        // Every command name parses back to the same command.
        EXPECT_EQ(sim::ParseCommand(sim::CommandName(c)), c);
    }
    EXPECT_FALSE(sim::ParseCommand("format"));
    EXPECT_FALSE(sim::ParseCommand(""));
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace frame = led::frame;

// Builds the probe for sequence 129 with address and length zero and checks every byte that goes
// out, the end byte included.
TEST(FrameTest, ProbeWithSequence129OnTheWire) {
    const Bytes expected = {0x02, 0x81, 0x0A, 0x00, 0x18, 0xE7, 0x56, 0x61, 0x6E,
                            0x74, 0x6F, 0x72, 0x65, 0x6C, 0x69, 0x78, 0x00, 0x00,
                            0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xB5, 0x08, 0x03};
    EXPECT_EQ(frame::WireRequest(129, 0, 0, frame::kProbe, 0xE7), expected);
}

TEST(FrameTest, ConfigurationReadWithSequence130OnTheWire) {
    const Bytes expected = {0x02, 0x82, 0x0E, 0x10, 0x12, 0xED, 0x56, 0x61, 0x6E,
                            0x74, 0x6F, 0x72, 0x65, 0x6C, 0x69, 0x78, 0x00, 0x80,
                            0x08, 0xFF, 0x7F, 0xF7, 0x04, 0x10, 0xDE, 0x08, 0x03};
    // A read of 4100 bytes at 0x88000 with sequence 130; the expected bytes show how address,
    // length and sequence change the frame next to the probe above.
    EXPECT_EQ(frame::WireRequest(130, 0x88000, 4100, frame::kRead, 0xED), expected);
}

// Every field that can hold 0x03 or 0x1B: the wire must carry no 0x03 but the end
// byte, and unescaping must give back exactly the frame as built.
TEST(FrameTest, FieldsHoldingEndAndEscapeBytesGoOutEscaped) {
    // One request to build. Every case must contain at least one byte equal to 0x03 or 0x1B
    // somewhere in the frame, or the check further down that there are escapes would fail.
    struct Case {
        std::uint32_t address;
        std::uint16_t length;
        std::uint8_t command;
        Bytes data;
    };
    std::vector<Case> cases = {
        {0x031B03, 0, frame::kErase, {}},    // address and its complement (0xFC, 0xE4)
        {0xFCE4FC, 0, frame::kErase, {}},    // complement holds 0x03 and 0x1B
        {0x88000, 0x1B03, frame::kRead, {}}, // data length and length field
        {0x88000, 4, frame::kWrite, {0x03, 0x1B, 0x1B, 0x03}},
    };
    // A frame whose checksum bytes are 0x03 or 0x1B: search the read length for one
    // (an address and its complement always add up to the same sum).
    for (std::uint32_t length = 1; length < 0x10000; ++length) {
        // The last two bytes of a built frame are its checksum, low byte first, as the layout test
        // below confirms.
        const auto built = frame::BuildRequest(200, 0x88000, static_cast<std::uint16_t>(length),
                                               frame::kRead, 0xED);
        const std::uint8_t lo = built[built.size() - 2];
        const std::uint8_t hi = built[built.size() - 1];
        if (lo == 0x03 || lo == 0x1B || hi == 0x03 || hi == 0x1B) {
            cases.push_back({0x88000, static_cast<std::uint16_t>(length), frame::kRead, {}});
            break;
        }
    }
    // Four fixed cases plus the one the search found; if no length in 1 to 0xFFFF gives such a
    // checksum, there is nothing to test.
    ASSERT_EQ(cases.size(), 5u) << "no address gave a checksum byte of 0x03 or 0x1B";

    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "address " << c.address);
        // The complement is passed in alongside the command, so each case builds a frame whose
        // command and complement agree.
        const auto built = frame::BuildRequest(200, c.address, c.length, c.command,
                                               frame::Complement(c.command), c.data);
        const auto wire = frame::WireRequest(200, c.address, c.length, c.command,
                                             frame::Complement(c.command), c.data);
        ASSERT_EQ(wire.back(), 0x03);
        EXPECT_EQ(std::count(wire.begin(), wire.end(), 0x03), 1);
        const auto specials = std::count_if(built.begin(), built.end(),
                                            [](auto b) { return b == 0x03 || b == 0x1B; });
        EXPECT_GT(specials, 0);
        // Each special byte grows by one escape byte, and the end byte adds one more: a 30-byte
        // frame with four special bytes goes out as 35 bytes.
        EXPECT_EQ(wire.size(), built.size() + static_cast<std::size_t>(specials) + 1);
        // The end byte is removed before unescaping, since UnescapeFrame is given only the escaped
        // body.
        const Bytes body(wire.begin(), wire.end() - 1);
        EXPECT_EQ(frame::UnescapeFrame(body), built);

        const auto parsed = frame::ParseRequest(built);
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(parsed->valid);
        EXPECT_EQ(parsed->address, c.address);
        // Only 24 bits are kept: the complement of 0x031B03 is 0xFCE4FC, not a 32-bit value.
        EXPECT_EQ(parsed->addressComplement, ~c.address & 0xFFFFFF);
        EXPECT_EQ(parsed->dataLength, c.length);
        // The length field is the data length plus 10, so 0x1B03 gives 0x1B0D.
        EXPECT_EQ(parsed->lengthField, static_cast<std::uint16_t>(c.length + 10));
        EXPECT_EQ(parsed->data, c.data);
    }
}

TEST(FrameTest, RequestLayoutIsLittleEndianWithWrappingChecksum) {
    // The summed bytes come to more than 300 × 0xFF = 76,500, well above 0xFFFF, so the checksum
    // has to wrap.
    const Bytes data(300, 0xFF); // enough to carry the sum past 16 bits
    const auto built = frame::BuildRequest(254, 0xA8802, 300, frame::kWrite, 0xEE, data);
    // A 24-byte header, then the data, then 2 checksum bytes.
    ASSERT_EQ(built.size(), 24u + 300u + 2u);
    EXPECT_EQ(built[1], 254);
    EXPECT_EQ(built[2], (300 + 10) & 0xFF);
    EXPECT_EQ(built[3], (300 + 10) >> 8);
    // Address then complement, three bytes each with the low byte first: 0x0A8802 gives 02 88 0A,
    // and its 24-bit complement 0xF577FD gives FD 77 F5.
    EXPECT_EQ((Bytes{built.begin() + 16, built.begin() + 22}),
              (Bytes{0x02, 0x88, 0x0A, 0xFD, 0x77, 0xF5}));
    EXPECT_EQ(built[22], 300 & 0xFF);
    EXPECT_EQ(built[23], 300 >> 8);
    std::uint32_t sum = 0;
    // The checksum covers every byte except the two that hold it.
    for (std::size_t i = 0; i + 2 < built.size(); ++i) {
        sum += built[i];
    }
    EXPECT_GT(sum, 0xFFFFu);
    // Only the low 16 bits of the sum are kept, stored low byte first.
    EXPECT_EQ(built[built.size() - 2], sum & 0xFF);
    EXPECT_EQ(built[built.size() - 1], (sum >> 8) & 0xFF);
}

TEST(FrameTest, EveryByteValueSurvivesEscaping) {
    Bytes all;
    for (int b = 0; b < 256; ++b) {
        const Bytes one = {static_cast<std::uint8_t>(b)};
        const auto escaped = frame::EscapeFrame(one);
        if (b == 0x03) {
            // An escaped byte is 0x1B followed by the complement of the original, so 0x03 becomes
            // 0xFC; this is why no 0x03 is ever left in the escaped data.
            EXPECT_EQ(escaped, (Bytes{0x1B, 0xFC}));
        } else if (b == 0x1B) {
            EXPECT_EQ(escaped, (Bytes{0x1B, 0xE4}));
        } else {
            EXPECT_EQ(escaped, one) << b;
        }
        EXPECT_EQ(frame::UnescapeFrame(escaped), one) << b;
        all.push_back(static_cast<std::uint8_t>(b));
    }
    // All 256 values in one run, so that escapes sit next to plain bytes.
    EXPECT_EQ(frame::UnescapeFrame(frame::EscapeFrame(all)), all);
}

TEST(FrameTest, AdversarialRunsRoundTrip) {
    // The empty input and long runs of the two special bytes, where the output is twice the input
    // length.
    std::vector<Bytes> inputs = {
        {},
        Bytes(5000, 0x03),
        Bytes(5000, 0x1B),
        {0x1B, 0x03, 0x1B, 0x03, 0xFC, 0xE4, 0x1B, 0xE4, 0xFC, 0x03},
        {0x02, 0x02, 0x03, 0x02},
    };
    // A fixed seed, so every run tests the same inputs.
    std::mt19937 random(12345);
    // The special bytes, their escaped forms, the start byte and both extremes, so that inputs
    // that look like escape sequences are common.
    const std::uint8_t alphabet[] = {0x02, 0x03, 0x1B, 0xE4, 0xFC, 0x00, 0xFF};
    for (int n = 0; n < 200; ++n) {
        Bytes input(random() % 64);
        for (auto& b : input) {
            b = alphabet[random() % sizeof alphabet];
        }
        inputs.push_back(std::move(input));
    }
    for (const auto& input : inputs) {
        const auto escaped = frame::EscapeFrame(input);
        EXPECT_EQ(std::count(escaped.begin(), escaped.end(), 0x03), 0);
        // Every escape byte is followed by the complement of 0x03 or 0x1B.
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == 0x1B) {
                ASSERT_LT(i + 1, escaped.size());
                EXPECT_TRUE(escaped[i + 1] == 0xFC || escaped[i + 1] == 0xE4);
                // Skips the byte after the escape so it is not treated as the start of another
                // pair.
                ++i;
            }
        }
        EXPECT_EQ(frame::UnescapeFrame(escaped), input);
    }
}

TEST(FrameTest, UnescapeTakesComplementsAndDropsALoneTrailingEscape) {
    struct Case {
        Bytes in;
        Bytes out;
    };
    // Whatever follows 0x1B is complemented, even if it is not 0xFC or 0xE4: 0x00 gives 0xFF and
    // 0x1B gives 0xE4. A 0x1B as the very last byte has nothing to pair with and is dropped.
    const Case cases[] = {
        {{0x1B}, {}},
        {{0x41, 0x1B}, {0x41}},
        {{0x1B, 0x1B}, {0xE4}},
        {{0x1B, 0x1B, 0x1B}, {0xE4}},
        {{0x1B, 0x00, 0x1B, 0xFF}, {0xFF, 0x00}},
        {{0x1B, 0xFC, 0x1B}, {0x03}},
    };
    for (const auto& c : cases) {
        // Exactly sized copies, so a read past the end would be caught by sanitizers.
        const std::vector<std::uint8_t> in(c.in);
        EXPECT_EQ(frame::UnescapeFrame(in), c.out);
    }
}

TEST(FrameTest, ParseRequestFlagsEveryBrokenRule) {
    // 24 header bytes, 2 data bytes and the checksum at offsets 26 and 27.
    const Bytes good = frame::BuildRequest(150, 0x88000, 2, frame::kWrite, 0xEE, Bytes{1, 2});
    ASSERT_TRUE(frame::ParseRequest(good)->valid);

    struct Case {
        const char* what;
        std::size_t offset;
    };
    const Case cases[] = {{"start byte", 0},   {"length field", 2}, {"complement", 5},
                          {"maker tag", 9},    {"address", 17},     {"address complement", 20},
                          {"data length", 22}, {"data", 24},        {"checksum", 26}};
    for (const auto& c : cases) {
        Bytes bad = good;
        // Flipping the lowest bit changes the field but keeps the frame the same length.
        bad[c.offset] ^= 0x01;
        if (c.offset < 24) {
            // Keep the checksum right so that only the named rule is broken.
            const auto sum = frame::Checksum(std::span(bad).first(bad.size() - 2));
            bad[bad.size() - 2] = static_cast<std::uint8_t>(sum);
            bad[bad.size() - 1] = static_cast<std::uint8_t>(sum >> 8);
        }
        const auto parsed = frame::ParseRequest(bad);
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_FALSE(parsed->valid) << c.what;
    }
    // 25 bytes, one fewer than the 26 of a frame with no data, give no parse result at all rather
    // than an invalid one.
    EXPECT_FALSE(frame::ParseRequest(Bytes(25, 0x00)));
    // A read carries no data.
    auto read = frame::BuildRequest(150, 0x88000, 2, frame::kRead, 0xED, Bytes{1, 2});
    EXPECT_FALSE(frame::ParseRequest(read)->valid);
}

TEST(FrameTest, ReplyDataNeedsTheWholeRequestedLength) {
    const Bytes reply = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                         0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 1,    2,    3};
    // Here 14 bytes come before the data, so this 17-byte reply holds exactly 3 data bytes. Asking
    // for 4 fails, and a 10-byte reply fails even when no data is asked for.
    ASSERT_TRUE(frame::ReplyData(reply, 3));
    EXPECT_EQ((Bytes{frame::ReplyData(reply, 3)->begin(), frame::ReplyData(reply, 3)->end()}),
              (Bytes{1, 2, 3}));
    EXPECT_FALSE(frame::ReplyData(reply, 4));
    EXPECT_FALSE(frame::ReplyData(Bytes(10, 0), 0));
}

} // namespace

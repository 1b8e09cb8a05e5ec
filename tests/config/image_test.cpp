// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "image.h"
#include "start_image_fixture.h"

namespace {

using led::Image;

// Lists every offset where the two images differ, in hex, one line each. An empty string means the
// images are equal, so a failed comparison prints only the bytes that differ. Both images are
// indexed up to a.size(), so they must be the same size.
std::string Diff(const Image& a, const Image& b) {
    std::ostringstream out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            // std::hex stays set on the stream, so the offset and both byte values print in hex.
            // The int() casts make a uint8_t print as a number rather than as a character.
            out << std::hex << "0x" << i << ": " << int(a[i]) << " != " << int(b[i]) << "\n";
        }
    }
    return out.str();
}

TEST(StartImage, MatchesTheDocumentedBytes) {
    // Comparing against "" puts the list of differing offsets into the failure message.
    EXPECT_EQ(Diff(led::StartImage(), led::test::ExpectedStartImage()), "");
}

TEST(StartImage, DocumentedFieldsReadBack) {
    const Image image = led::StartImage();
    EXPECT_EQ(image[0x0B], 3);                                // band "400-499MHz(12.5K)"
    // Reads three bytes starting at 0x0C, high byte first, into one value.
    EXPECT_EQ(led::ReadBigEndian(image, 0x0C, 3), 0x000300u); // PLLR
    EXPECT_EQ(led::ReadBigEndian(image, 0x10, 4), 0x0044D800u);
    EXPECT_EQ(image[0x63], 0x03); // capcodes #1 and #2 on
    EXPECT_EQ(image[0x62], 0x00);
    EXPECT_TRUE(led::IsOwnModel(image));
    EXPECT_FALSE(led::HasValidStamp(image)); // 0xFF until a write stamps it
    // Capcode records keep their documented first bytes 0x80 + i.
    for (int i = 0; i < 16; ++i) {
        // Capcode records are 4 bytes apart: record 0 is at 0xA0 and record 15 is at 0xDC.
        EXPECT_EQ(image[0xA0 + 4 * i], 0x80 + i);
    }
}

TEST(ImageBits, GetAndSetTouchOnlyTheirBits) {
    struct Case {
        std::uint8_t before;
        unsigned shift, width;
        std::uint8_t value, after;
    };
    // Example for {0xA5, 2, 3, 0b010}: 0xA5 is 1010 0101, and bits 4..2 hold 001. Writing 010
    // there gives 1010 1001, which is 0xA9.
    const Case cases[] = {
        {0x00, 0, 1, 1, 0x01},    {0xFF, 0, 1, 0, 0xFE}, {0xEF, 4, 1, 1, 0xFF},
        {0xFF, 4, 1, 0, 0xEF},    {0x5A, 7, 1, 1, 0xDA}, {0xA5, 2, 3, 0b010, 0xA9},
        {0x12, 0, 8, 0xC3, 0xC3},
    };
    for (const Case& c : cases) {
        Image image{};
        image[0x83A] = c.before;
        // The value argument comes before the width here.
        led::SetImageBits(image, 0x83A, c.shift, c.value, c.width);
        EXPECT_EQ(image[0x83A], c.after) << "shift " << c.shift << " width " << c.width;
        EXPECT_EQ(led::GetImageBits(image, 0x83A, c.shift, c.width), c.value);
    }
    Image image{};
    image[0x62] = 0xB6;
    // 0xB6 is 1011 0110, so bits 3..1 read 011 and bit 7 reads 1.
    EXPECT_EQ(led::GetImageBits(image, 0x62, 1, 3), 0b011);
    EXPECT_EQ(led::GetImageBits(image, 0x62, 7, 1), 1);
}

TEST(StampImage, WritesSumAndItsTwoXorsHighByteFirst) {
    Image image{};
    image[0] = 0x12;
    image[0xFFD] = 0x34; // last checksummed byte
    // This byte is overwritten by the stamp and not summed, so it cannot affect the result.
    image[0xFFE] = 0x99; // the stamp itself is not summed
    led::StampImage(image);
    // 0x12 + 0x34 = 0x0046; ^0x5555 = 0x5513; ^0xAAAA = 0xAAEC
    const std::uint8_t expected[6] = {0x00, 0x46, 0x55, 0x13, 0xAA, 0xEC};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image[0xFFE + i], expected[i]) << i;
    }
    EXPECT_TRUE(led::HasValidStamp(image));
    // Flipping a single bit anywhere in the summed range must make the stamp stop matching.
    image[0x500] ^= 1;
    EXPECT_FALSE(led::HasValidStamp(image));
}

TEST(StampImage, SumWrapsAt16Bits) {
    Image image{};
    image.fill(0xFF); // 4094 * 255 = 1043970 = 0xFEE02
    led::StampImage(image);
    // Only the low 16 bits, 0xEE02, are kept, high byte first.
    EXPECT_EQ(image[0xFFE], 0xEE);
    EXPECT_EQ(image[0xFFF], 0x02);
}

TEST(ReceiverAddress, MapsBothBanks) {
    // The three cases give 0x88000 plus the offset for bank 0 and 0xA8000 plus the offset for bank
    // 1.
    EXPECT_EQ(led::ReceiverAddress(0x1F3, 0), 0x881F3u);
    EXPECT_EQ(led::ReceiverAddress(0x1F3, 1), 0xA81F3u);
    EXPECT_EQ(led::ReceiverAddress(0xFFE, 0), 0x88FFEu);
}

} // namespace

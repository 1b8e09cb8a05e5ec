#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "image.h"

namespace {

using led::Image;

// The built-in head of the image exactly as the receiver documentation lists it
// (offsets 0x000..0x1F5, 16 per row); everything after it is built in as 0x00.
constexpr const char* kBuiltInRows =
    "FF 03 00 19 81 FF 05 FF FF 00 FF 03 00 03 00 11 "
    "00 44 D8 00 FF FF FF FF FF FF 01 1F 24 09 5A 96 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "01 00 03 88 02 00 00 00 03 80 FF FF 04 00 00 00 "
    "05 00 00 00 06 00 00 00 0F 00 00 00 10 00 00 CC "
    "11 80 02 06 12 80 02 06 13 80 02 02 14 80 02 02 "
    "78 00 00 03 15 00 00 00 16 00 C2 01 17 00 43 00 "
    "18 00 42 00 19 00 43 00 1A 00 00 00 1B 00 00 00 "
    "20 00 01 00 21 00 01 00 22 00 01 00 23 00 01 00 "
    "24 00 01 00 25 00 01 00 26 00 01 00 27 00 01 00 "
    "80 13 56 87 81 13 56 80 82 00 80 01 83 00 80 01 "
    "84 00 80 01 85 00 80 01 86 00 80 01 87 00 80 01 "
    "88 00 80 01 89 00 80 01 8A 00 80 01 8B 00 80 01 "
    "8C 00 80 01 8D 00 80 01 8E 00 80 01 8F 00 80 01 "
    "30 30 30 31 32 33 34 35 36 37 01 02 03 04 05 06 "
    "07 08 09 00 0A 02 0C 1E 28 FF 01 00 00 00 00 00 "
    "00 00 00 00 0A 01 02 03 04 05 06 07 08 09 00 0A "
    "01 02 03 04 05 06 07 08 09 00 0A 01 02 03 04 05 "
    "06 07 08 09 00 0A 01 02 03 04 05 06 07 08 09 00 "
    "0A 01 02 03 04 05 06 07 08 09 00 0A 01 02 03 04 "
    "05 06 07 08 09 00 0A 01 02 03 04 05 06 07 08 09 "
    "00 0A 01 02 03 04 05 06 07 08 09 00 0A 01 02 03 "
    "04 05 06 07 08 09 00 0A 01 02 03 04 05 06 07 08 "
    "09 00 0A 00 01 02 03 04 05 06 07 08 09 0A 00 01 "
    "02 03 04 05 06 07 08 09 0A 00 01 02 03 04 05 06 "
    "07 08 09 0A 00 01 02 03 04 05 06 07 08 09 0A 00 "
    "01 02 03 04 05 06 07 08 09 0A 00 01 02 03 04 05 "
    "06 07 08 09 0A 00 01 02 03 04 05 06 07 08 09 0A "
    "00 01 02 03 04 05 06 07 08 09 0A 00 01 02 03 04 "
    "05 06 07 08 09 0A 00 01 02 03 04 05 06 07 08 09 "
    "00 00 00 00 00 00 00 00 00 00 01 01 01 01 01 01 "
    "01 01 01 00 00 00"    ;

Image ExpectedStartImage() {
    Image image{};
    std::istringstream in(kBuiltInRows);
    std::size_t at = 0;
    unsigned value;
    while (in >> std::hex >> value) {
        image[at++] = static_cast<std::uint8_t>(value);
    }
    EXPECT_EQ(at, 0x1F6u);
    // Start-up values of window creation, written out byte by byte.
    const std::uint8_t fc[16][4] = {
        {0x77, 0x10, 0, 0}, {0x77, 0x11, 0, 0}, {0x77, 0x12, 0, 0}, {0x77, 0x13, 0, 0},
        {0x78, 0x10, 0, 0}, {0x78, 0x11, 0, 0}, {0x78, 0x12, 0, 0}, {0x78, 0x13, 0, 0},
        {0x79, 0x10, 0, 0}, {0x79, 0x11, 0, 0}, {0x79, 0x12, 0, 0}, {0x79, 0x13, 0, 0},
        {0x77, 0x10, 0, 0}, {0x77, 0x11, 0, 0}, {0x77, 0x12, 0, 0}, {0x77, 0x13, 0, 0}};
    for (int k = 0; k < 16; ++k) {
        for (int b = 0; b < 4; ++b) {
            image[0x7EC + 4 * k + b] = fc[k][b];
        }
    }
    image[0x15] = 0x00;
    image[0x03] = 0x19;
    image[0x839] = 0x01;
    image[0x17] = 0x4E;
    image[0x18] = 0x01;
    image[0x19] = 0x08;
    image[0x1F5] = 0x01;
    for (int j = 0; j < 9; ++j) {
        image[0x1E0 + j] = 0x0A;
    }
    image[0x847] = 0xFF;
    for (std::size_t i = 0x85B; i < image.size(); ++i) {
        image[i] = 0xFF;
    }
    const char model[] = "SIGN  V02.40";
    for (int i = 0; i < 13; ++i) {
        image[0x84A + i] = static_cast<std::uint8_t>(model[i]);
    }
    return image;
}

std::string Diff(const Image& a, const Image& b) {
    std::ostringstream out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            out << std::hex << "0x" << i << ": " << int(a[i]) << " != " << int(b[i]) << "\n";
        }
    }
    return out.str();
}

TEST(StartImage, MatchesTheDocumentedBytes) {
    EXPECT_EQ(Diff(led::StartImage(), ExpectedStartImage()), "");
}

TEST(StartImage, DocumentedFieldsReadBack) {
    const Image image = led::StartImage();
    EXPECT_EQ(image[0x0B], 3);                                // band "400-499MHz(12.5K)"
    EXPECT_EQ(led::ReadBigEndian(image, 0x0C, 3), 0x000300u); // PLLR
    EXPECT_EQ(led::ReadBigEndian(image, 0x10, 4), 0x0044D800u);
    EXPECT_EQ(image[0x63], 0x03); // capcodes #1 and #2 on
    EXPECT_EQ(image[0x62], 0x00);
    EXPECT_TRUE(led::IsOwnModel(image));
    EXPECT_FALSE(led::HasValidStamp(image)); // 0xFF until a write stamps it
    // Capcode records keep their documented first bytes 0x80 + i.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(image[0xA0 + 4 * i], 0x80 + i);
    }
}

TEST(ImageBits, GetAndSetTouchOnlyTheirBits) {
    struct Case {
        std::uint8_t before;
        unsigned shift, width;
        std::uint8_t value, after;
    };
    const Case cases[] = {
        {0x00, 0, 1, 1, 0x01}, {0xFF, 0, 1, 0, 0xFE}, {0xEF, 4, 1, 1, 0xFF},
        {0xFF, 4, 1, 0, 0xEF}, {0x5A, 7, 1, 1, 0xDA}, {0xA5, 2, 3, 0b010, 0xA9},
        {0x12, 0, 8, 0xC3, 0xC3},
    };
    for (const Case& c : cases) {
        Image image{};
        image[0x83A] = c.before;
        led::SetImageBits(image, 0x83A, c.shift, c.value, c.width);
        EXPECT_EQ(image[0x83A], c.after) << "shift " << c.shift << " width " << c.width;
        EXPECT_EQ(led::GetImageBits(image, 0x83A, c.shift, c.width), c.value);
    }
    Image image{};
    image[0x62] = 0xB6;
    EXPECT_EQ(led::GetImageBits(image, 0x62, 1, 3), 0b011);
    EXPECT_EQ(led::GetImageBits(image, 0x62, 7, 1), 1);
}

TEST(StampImage, WritesSumAndItsTwoXorsHighByteFirst) {
    Image image{};
    image[0] = 0x12;
    image[0xFFD] = 0x34; // last checksummed byte
    image[0xFFE] = 0x99; // the stamp itself is not summed
    led::StampImage(image);
    // 0x12 + 0x34 = 0x0046; ^0x5555 = 0x5513; ^0xAAAA = 0xAAEC
    const std::uint8_t expected[6] = {0x00, 0x46, 0x55, 0x13, 0xAA, 0xEC};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image[0xFFE + i], expected[i]) << i;
    }
    EXPECT_TRUE(led::HasValidStamp(image));
    image[0x500] ^= 1;
    EXPECT_FALSE(led::HasValidStamp(image));
}

TEST(StampImage, SumWrapsAt16Bits) {
    Image image{};
    image.fill(0xFF); // 4094 * 255 = 1043970 = 0xFEE02
    led::StampImage(image);
    EXPECT_EQ(image[0xFFE], 0xEE);
    EXPECT_EQ(image[0xFFF], 0x02);
}

TEST(ReceiverAddress, MapsBothBanks) {
    EXPECT_EQ(led::ReceiverAddress(0x1F3, 0), 0x881F3u);
    EXPECT_EQ(led::ReceiverAddress(0x1F3, 1), 0xA81F3u);
    EXPECT_EQ(led::ReceiverAddress(0xFFE, 0), 0x88FFEu);
}

} // namespace

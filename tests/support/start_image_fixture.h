// SPDX-License-Identifier: GPL-3.0-or-later
// The start image a new window must hold, written out from the receiver's
// documentation independently of the program's own tables, so that a slip in
// either copy shows.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "image.h"

namespace led::test {

// The built-in head of the image exactly as the receiver documentation lists it
// (offsets 0x000..0x1F5, 16 per row); everything after it is built in as 0x00.
inline constexpr const char* kBuiltInRows = "FF 03 00 19 81 FF 05 FF FF 00 FF 03 00 03 00 11 "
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
                                            "01 01 01 00 00 00";

// Starts from an all-zero image, so every byte that neither the rows nor the writes below reach
// stays 0x00.
inline led::Image ExpectedStartImage() {
    led::Image image{};
    std::istringstream in(kBuiltInRows);
    std::size_t at = 0;
    unsigned value;
    // The stream stays in hexadecimal after the first read and stops at the end of the text, so
    // each two-digit token is one byte, stored at the next offset.
    while (in >> std::hex >> value) {
        image[at++] = static_cast<std::uint8_t>(value);
    }
    // 0x1F6 is 502 bytes: 31 full rows of 16 (496) plus the last row's 6. A row that is short or
    // too long makes the count differ, and the fixture refuses to serve a wrong head.
    if (at != 0x1F6u) {
        throw std::logic_error("start image fixture: wrong row data");
    }
    // Start-up values of window creation, written out byte by byte.
    const std::uint8_t fc[16][4] = {
        {0x77, 0x10, 0, 0}, {0x77, 0x11, 0, 0}, {0x77, 0x12, 0, 0}, {0x77, 0x13, 0, 0},
        {0x78, 0x10, 0, 0}, {0x78, 0x11, 0, 0}, {0x78, 0x12, 0, 0}, {0x78, 0x13, 0, 0},
        {0x79, 0x10, 0, 0}, {0x79, 0x11, 0, 0}, {0x79, 0x12, 0, 0}, {0x79, 0x13, 0, 0},
        {0x77, 0x10, 0, 0}, {0x77, 0x11, 0, 0}, {0x77, 0x12, 0, 0}, {0x77, 0x13, 0, 0}};
    // Sixteen entries of 4 bytes fill 0x7EC up to 0x82B (0x7EC + 4 × 15 + 3), past the documented
    // head.
    for (int k = 0; k < 16; ++k) {
        for (int b = 0; b < 4; ++b) {
            image[0x7EC + 4 * k + b] = fc[k][b];
        }
    }
    // These writes come after the rows and win over them, so 0x15 ends as 0x00 whatever the row
    // data held there.
    image[0x15] = 0x00;
    image[0x03] = 0x19;
    image[0x839] = 0x01;
    image[0x17] = 0x4E;
    image[0x18] = 0x01;
    image[0x19] = 0x08;
    image[0x1F5] = 0x01;
    // Nine bytes, 0x1E0 through 0x1E8, all become 0x0A, overwriting the row values in that
    // stretch.
    for (int j = 0; j < 9; ++j) {
        image[0x1E0 + j] = 0x0A;
    }
    image[0x847] = 0xFF;
    // Every byte from 0x85B through the image's last byte becomes 0xFF; the model text written
    // next ends before 0x85B, so this order loses nothing.
    for (std::size_t i = 0x85B; i < image.size(); ++i) {
        image[i] = 0xFF;
    }
    const char model[] = "SIGN  V02.40";
    // 13 is the 12 characters of the text plus its terminating zero, so 0x84A..0x855 hold the
    // characters and 0x856 holds 0x00.
    for (int i = 0; i < 13; ++i) {
        image[0x84A + i] = static_cast<std::uint8_t>(model[i]);
    }
    return image;
}

} // namespace led::test

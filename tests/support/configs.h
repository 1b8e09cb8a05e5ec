// SPDX-License-Identifier: GPL-3.0-or-later
// Configurations the tests start from: what a receiver holds, and tables no
// window would make (a file of one byte, random bytes).
#pragma once

#include <cstdint>
#include <random>

#include "image.h"

namespace led::test {

inline Image Stamped(Image image) {
    StampImage(image);
    return image;
}

// What a receiver holds before a command: this model's data, stamped.
inline Image ReceiverConfig() {
    Image image = StartImage();
    image[0x10] ^= 0x21;
    image[0x300] = 0x5A;
    return Stamped(image);
}

// A table of one byte throughout: zeros, or 0xFF as an erased receiver reads.
inline Image Filled(std::uint8_t byte) {
    Image image;
    image.fill(byte);
    return image;
}

// A table of random bytes, the same for the same seed.
inline Image RandomBytes(unsigned seed) {
    std::mt19937 random(seed);
    Image image;
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(random());
    }
    return image;
}

} // namespace led::test

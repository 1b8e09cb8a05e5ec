// SPDX-License-Identifier: GPL-3.0-or-later
// Configurations the receiver-command tests start from.
#pragma once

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

} // namespace led::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration image: the program's byte-for-byte copy of the receiver's
// configuration block, with the helpers every rule uses on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fieldmap.h"

namespace led {

inline constexpr std::size_t kImageSize = 4100;
using Image = std::array<std::uint8_t, kImageSize>;

// Model text of this system's own format ("SIGN", two blanks, the version).
inline constexpr std::string_view kModelText = "SIGN  V02.40";
inline constexpr std::string_view kModelPrefix = "SIGN  ";

// The image as built into the program, before window creation applies the
// start-up values.
Image BuiltInImage();
// Writes the start-up values that window creation puts into the image.
void ApplyStartupValues(Image& image);
// BuiltInImage() with the start-up values applied.
Image StartImage();

// (image[offset] >> shift) & (2^width - 1); width 1..8.
std::uint8_t GetImageBits(const Image& image, std::size_t offset, unsigned shift, unsigned width);
// Replaces the width bits of image[offset] that start at bit shift; other bits stay.
void SetImageBits(Image& image, std::size_t offset, unsigned shift, std::uint8_t value,
                  unsigned width);

// 16-bit wrapping sum of bytes 0..4093.
std::uint16_t ImageChecksum(const Image& image);
// Writes the bank stamp (sum, sum ^ 0x5555, sum ^ 0xAAAA, high bytes first) into 4094..4099.
void StampImage(Image& image);
// True when the stamp in bytes 4094..4099 matches the data in bytes 0..4093.
bool HasValidStamp(const Image& image);
// True when the model text at 0x84A starts with "SIGN  ".
bool IsOwnModel(const Image& image);
// Writes "SIGN  V02.40" and its terminating zero at 0x84A.
void WriteModelText(Image& image);

// Receiver address of image offset o in bank b (0 or 1).
constexpr std::size_t ReceiverAddress(std::size_t offset, unsigned bank) {
    return field::kBank0Address + field::kBankStride * bank + offset;
}

// Flag conventions.
constexpr std::uint8_t EnableByte(bool on) {
    return on ? 0x00 : 0xFF;
}
constexpr bool IsEnableOn(std::uint8_t b) {
    return b == 0x00;
}
constexpr std::uint8_t SwitchByte(bool on) {
    return on ? 0x01 : 0x00;
}
constexpr bool IsSwitchOn(std::uint8_t b) {
    return b != 0x00;
}

// The characters a whole number up to `maximum` takes in decimal: the typing limit
// of a numeric field, made from its range so that the range is written once.
constexpr int DecimalDigits(std::uint64_t maximum) {
    int digits = 1;
    for (; maximum >= 10; maximum /= 10) {
        ++digits;
    }
    return digits;
}

// Big-endian fields (the only little-endian field, the message delay, has its own rule).
std::uint32_t ReadBigEndian(const Image& image, std::size_t offset, std::size_t width);
void WriteBigEndian(Image& image, std::size_t offset, std::size_t width, std::uint32_t value);

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// Offsets of the receiver's 4,100-byte configuration block. Every piece of the
// program reaches the image through these names, so the layout lives in one place.
#pragma once

#include <cstddef>

namespace led::field {

// Receiver addresses of the two copies of the block.
inline constexpr std::size_t kBank0Address = 0x88000;
inline constexpr std::size_t kBankStride = 0x20000;

inline constexpr std::size_t kBaudCode = 0x003;         // 208/104/52/25/12
inline constexpr std::size_t kOutOfRangeTime = 0x006;   // minutes
inline constexpr std::size_t kPowerRecvOutput = 0x00A;  // enable byte
inline constexpr std::size_t kBandIndex = 0x00B;        // 0..4
inline constexpr std::size_t kPllr = 0x00C;             // 24-bit, big-endian
inline constexpr std::size_t kSynthControl = 0x00F;     // carried from the band table
inline constexpr std::size_t kPlln = 0x010;             // 32-bit, big-endian
inline constexpr std::size_t kOutOfRangeOutput = 0x014; // enable byte
inline constexpr std::size_t kLedSignOutput = 0x015;    // enable byte
inline constexpr std::size_t kParity = 0x017;           // 'N', 'O', 'E'
inline constexpr std::size_t kStopBits = 0x018;         // 1, 2
inline constexpr std::size_t kDataBits = 0x019;         // 7, 8
inline constexpr std::size_t kPolarity = 0x032;         // 0x00 invert, 0x03 normal
inline constexpr std::size_t kOnBits9to16 = 0x062;      // bit n-9 for capcode #n
inline constexpr std::size_t kOnBits1to8 = 0x063;       // bit n-1 for capcode #n
inline constexpr std::size_t kNibbleMask = 0x082;       // 16-bit, big-endian
inline constexpr std::size_t kNibbleMaskCopies = 7;     // at kNibbleMask + 4k, k = 1..7
inline constexpr std::size_t kCapcodeRecords = 0x0A0;   // 16 records of 4 bytes
inline constexpr std::size_t kCapcodeCount = 16;
inline constexpr std::size_t kCapcodeRecordSize = 4;
inline constexpr std::size_t kPulsePeriods = 0x1E0; // 9 counts
inline constexpr std::size_t kOutputCount = 9;
inline constexpr std::size_t kSequentialLock = 0x1F3; // seconds
inline constexpr std::size_t kPreScaler = 0x1F5;      // tenths of a second

// Serial-output strings of the 16 capcode slots: a length byte per slot, then
// 30 bytes per slot.
inline constexpr std::size_t kSlotCount = 16;
inline constexpr std::size_t kSerialStringMax = 30;
inline constexpr std::size_t kHeaderLengths = 0x1F6;
inline constexpr std::size_t kHeaderBytes = 0x206;
inline constexpr std::size_t kTrailerLengths = 0x3E6;
inline constexpr std::size_t kTrailerBytes = 0x3F6;
inline constexpr std::size_t kTimeoutLengths = 0x5D6;
inline constexpr std::size_t kTimeoutBytes = 0x5E6;

inline constexpr std::size_t kPassword1Length = 0x7C6;
inline constexpr std::size_t kPassword1 = 0x7C7;
inline constexpr std::size_t kPassword2Length = 0x7D1;
inline constexpr std::size_t kPassword2 = 0x7D2;
inline constexpr std::size_t kPasswordMax = 10;

inline constexpr std::size_t kIntFunCmdFlags = 0x7DC; // switch byte per slot
inline constexpr std::size_t kFunCmdChars = 0x7EC;    // 4 bytes per slot
inline constexpr std::size_t kFunCmdSize = 4;

inline constexpr std::size_t kMsgTimeoutActive = 0x82C; // switch byte
inline constexpr std::size_t kControlFlags = 0x82E;     // flags 0..4, switch bytes
inline constexpr std::size_t kMsgTimeoutDelay = 0x833;  // 16-bit, little-endian
inline constexpr std::size_t kPowerUpOutputs1to8 = 0x837;
inline constexpr std::size_t kPowerUpOutput9 = 0x838; // bit 4
inline constexpr unsigned kPowerUpOutput9Bit = 4;
inline constexpr std::size_t kSerialOutEnable = 0x839; // control flag 5
inline constexpr std::size_t kLongPairBits = 0x83A;    // bit p for pair p
inline constexpr std::size_t kPowerUpOutput = 0x83B;   // enable byte
inline constexpr std::size_t kReadPassword = 0x83C;    // up to 10 chars + zero
inline constexpr std::size_t kReadPasswordMax = 10;
inline constexpr std::size_t kFunCmdAsPassword = 0x847; // enable byte
inline constexpr std::size_t kModelText = 0x84A;        // 12 chars + zero
inline constexpr std::size_t kModelTextSize = 13;
inline constexpr std::size_t kBankStamp = 0xFFE;       // 6 bytes
inline constexpr std::size_t kChecksummedSize = 0xFFE; // bytes 0..4093

// Control flag k (0..5) lives at kControlFlags + k, except flag 5.
constexpr std::size_t ControlFlag(unsigned k) {
    return k == 5 ? kSerialOutEnable : kControlFlags + k;
}
constexpr std::size_t CapcodeRecord(std::size_t i) {
    return kCapcodeRecords + kCapcodeRecordSize * i;
}
constexpr std::size_t HeaderLength(std::size_t s) {
    return kHeaderLengths + s;
}
constexpr std::size_t HeaderByte(std::size_t s) {
    return kHeaderBytes + kSerialStringMax * s;
}
constexpr std::size_t TrailerLength(std::size_t s) {
    return kTrailerLengths + s;
}
constexpr std::size_t TrailerByte(std::size_t s) {
    return kTrailerBytes + kSerialStringMax * s;
}
constexpr std::size_t TimeoutLength(std::size_t s) {
    return kTimeoutLengths + s;
}
constexpr std::size_t TimeoutByte(std::size_t s) {
    return kTimeoutBytes + kSerialStringMax * s;
}
constexpr std::size_t IntFunCmdFlag(std::size_t s) {
    return kIntFunCmdFlags + s;
}
constexpr std::size_t FunCmdChars(std::size_t s) {
    return kFunCmdChars + kFunCmdSize * s;
}

} // namespace led::field

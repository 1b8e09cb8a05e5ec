// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's frame format: building requests, escaping and unescaping.
// Plain functions on byte buffers, shared by the link and the receiver emulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace led::frame {

inline constexpr std::uint8_t kStart = 0x02;
inline constexpr std::uint8_t kEnd = 0x03;
inline constexpr std::uint8_t kEscape = 0x1B;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;

inline constexpr std::uint8_t kErase = 0x10;
inline constexpr std::uint8_t kWrite = 0x11;
inline constexpr std::uint8_t kRead = 0x12;
inline constexpr std::uint8_t kProbe = 0x18;
constexpr std::uint8_t Complement(std::uint8_t command) {
    return static_cast<std::uint8_t>(0xFF - command);
}

inline constexpr std::string_view kMakerTag = "Vantorelix";
inline constexpr std::size_t kRequestHeaderSize = 24; // start byte .. data length
inline constexpr std::size_t kChecksumSize = 2;
inline constexpr std::size_t kAckSize = 4;
// Bytes of a reply before the requested data; the receiver's own header.
inline constexpr std::size_t kReplyHeaderSize = 14;
// An end byte ends a reply only after this many stored bytes.
inline constexpr std::size_t kMinReplyBytes = 15;
// Size of the request buffer and of the reply buffer.
inline constexpr std::size_t kBufferSize = 10000;
inline constexpr std::uint32_t kAddressMask = 0xFFFFFF;

// 16-bit wrapping sum of the bytes.
std::uint16_t Checksum(std::span<const std::uint8_t> bytes);

// One unescaped request: header, the data (only when data is non-empty), checksum
// low byte first. The length field is dataLength + 10; the address is taken modulo 2^24.
std::vector<std::uint8_t> BuildRequest(std::uint8_t sequence, std::uint32_t address,
                                       std::uint16_t dataLength, std::uint8_t command,
                                       std::uint8_t complement,
                                       std::span<const std::uint8_t> data = {});

// 0x03 -> 1B FC, 0x1B -> 1B E4, others unchanged (the escape byte is followed by
// the complement of the byte it stands for). No end byte is added.
std::vector<std::uint8_t> EscapeFrame(std::span<const std::uint8_t> bytes);

// 0x1B and the byte after it become the complement of that byte. A lone 0x1B at
// the very end has nothing to stand for and is dropped.
std::vector<std::uint8_t> UnescapeFrame(std::span<const std::uint8_t> bytes);

// What goes on the wire: EscapeFrame(BuildRequest(...)) followed by the end byte.
std::vector<std::uint8_t> WireRequest(std::uint8_t sequence, std::uint32_t address,
                                      std::uint16_t dataLength, std::uint8_t command,
                                      std::uint8_t complement,
                                      std::span<const std::uint8_t> data = {});

// A request as a receiver sees it after unescaping.
struct Request {
    std::uint8_t sequence = 0;
    std::uint16_t lengthField = 0;
    std::uint8_t command = 0;
    std::uint8_t complement = 0;
    std::uint32_t address = 0;
    std::uint32_t addressComplement = 0;
    std::uint16_t dataLength = 0;
    std::vector<std::uint8_t> data; // the bytes between the header and the checksum
    std::uint16_t checksum = 0;

    // Every consistency rule of a request holds: tag, complements, length field,
    // checksum, and dataLength bytes of data (none for a read).
    bool valid = false;
};

// Reads an unescaped request; nothing when it is too short to hold a header and checksum.
std::optional<Request> ParseRequest(std::span<const std::uint8_t> unescaped);

// The requested data of an unescaped reply (from offset 14); nothing when the
// reply is too short to hold all of it.
std::optional<std::span<const std::uint8_t>> ReplyData(std::span<const std::uint8_t> unescaped,
                                                       std::size_t length);

} // namespace led::frame

// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"

#include <numeric>

namespace led::frame {

namespace {

// Turns requests into wire bytes and back, and finds the data in a reply. BuildRequest lays out a
// 24-byte header (start, sequence, length field, command, complement, maker tag, 3-byte address
// and its complement, data length), then the data and a checksum over everything before it.
// EscapeFrame then hides end and escape bytes, and WireRequest appends the real end byte.
// ParseRequest reads the same fixed offsets back and checks each rule. ReplyData bounds-checks a
// reply.
void PutLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// No bounds check: callers keep offset + width within in; ParseRequest's 26-byte minimum covers
// every offset it reads.
std::uint32_t GetLittle(std::span<const std::uint8_t> in, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= std::uint32_t{in[offset + static_cast<std::size_t>(i)]} << (8 * i);
    }
    return value;
}

} // namespace

// Summed in 32 bits, then keeps the low 16: bytes summing to 0x10005 give 0x0005.
std::uint16_t Checksum(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(
        std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0}));
}

std::vector<std::uint8_t> BuildRequest(std::uint8_t sequence, std::uint32_t address,
                                       std::uint16_t dataLength, std::uint8_t command,
                                       std::uint8_t complement,
                                       std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(kRequestHeaderSize + data.size() + kChecksumSize);
    out.push_back(kStart);
    out.push_back(sequence);
    // For a 4096-byte read the field is 4106; the cast wraps it to 16 bits.
    PutLittle(out, static_cast<std::uint16_t>(dataLength + 10), 2);
    out.push_back(command);
    out.push_back(complement);
    out.insert(out.end(), kMakerTag.begin(), kMakerTag.end());
    // Address 0x88000 goes out as 00 80 08, its complement 0xF77FFF as FF 7F F7.
    PutLittle(out, address & kAddressMask, 3);
    PutLittle(out, ~address & kAddressMask, 3);
    PutLittle(out, dataLength, 2);
    out.insert(out.end(), data.begin(), data.end());
    // Covers header and data, before escaping, so the receiver checks it on the unescaped bytes.
    PutLittle(out, Checksum(out), 2);
    return out;
}

std::vector<std::uint8_t> EscapeFrame(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + bytes.size() / 8 + 2);
    for (const std::uint8_t b : bytes) {
        if (b == kEnd || b == kEscape) {
            out.push_back(kEscape);
            // 0x03 becomes 1B FC and 0x1B becomes 1B E4, so no raw end byte remains inside the
            // frame.
            out.push_back(static_cast<std::uint8_t>(~b));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

std::vector<std::uint8_t> UnescapeFrame(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != kEscape) {
            out.push_back(bytes[i]);
        } else if (i + 1 < bytes.size()) {
            out.push_back(static_cast<std::uint8_t>(~bytes[++i]));
        }
    }
    return out;
}

std::vector<std::uint8_t> WireRequest(std::uint8_t sequence, std::uint32_t address,
                                      std::uint16_t dataLength, std::uint8_t command,
                                      std::uint8_t complement, std::span<const std::uint8_t> data) {
    auto wire = EscapeFrame(BuildRequest(sequence, address, dataLength, command, complement, data));
    // Added after escaping, so it is the only raw end byte on the wire.
    wire.push_back(kEnd);
    return wire;
}

std::optional<Request> ParseRequest(std::span<const std::uint8_t> in) {
    if (in.size() < kRequestHeaderSize + kChecksumSize) {
        return std::nullopt;
    }
    Request r;
    r.sequence = in[1];
    r.lengthField = static_cast<std::uint16_t>(GetLittle(in, 2, 2));
    r.command = in[4];
    r.complement = in[5];
    r.address = GetLittle(in, 16, 3);
    r.addressComplement = GetLittle(in, 19, 3);
    r.dataLength = static_cast<std::uint16_t>(GetLittle(in, 22, 2));
    const std::size_t dataEnd = in.size() - kChecksumSize;
    // Data is everything between header and checksum, whatever dataLength says; the mismatch only
    // clears valid.
    r.data.assign(in.begin() + kRequestHeaderSize, in.begin() + static_cast<long>(dataEnd));
    r.checksum = static_cast<std::uint16_t>(GetLittle(in, dataEnd, 2));

    const bool tagOk = std::equal(kMakerTag.begin(), kMakerTag.end(), in.begin() + 6);
    // A read request carries no data; its dataLength is the amount asked for.
    const bool dataOk = r.command == kRead ? r.data.empty() : r.data.size() == r.dataLength;
    r.valid = in[0] == kStart && tagOk && r.complement == Complement(r.command) &&
              r.addressComplement == (~r.address & kAddressMask) &&
              r.lengthField == static_cast<std::uint16_t>(r.dataLength + 10) && dataOk &&
              r.checksum == Checksum(in.first(dataEnd));
    return r;
}

std::optional<std::span<const std::uint8_t>> ReplyData(std::span<const std::uint8_t> unescaped,
                                                       std::size_t length) {
    // Comparing the remainder avoids overflow in header plus length.
    if (unescaped.size() < kReplyHeaderSize || unescaped.size() - kReplyHeaderSize < length) {
        return std::nullopt;
    }
    return unescaped.subspan(kReplyHeaderSize, length);
}

} // namespace led::frame

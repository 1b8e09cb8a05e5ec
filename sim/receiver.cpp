// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "frame.h"

namespace led::sim {

namespace {

// Longest request kept while waiting for its end byte; more is line noise.
constexpr std::size_t kMaxIncoming = 2 * frame::kBufferSize;

// Builds four bytes: start, ACK or NAK, then the request's sequence and command echoed back. No
// hang-up is set.
Answer Acknowledge(std::uint8_t sequence, std::uint8_t command, bool positive) {
    return Answer{{frame::kStart, positive ? frame::kAck : frame::kNak, sequence, command}, {}};
}

// Appends width bytes, least significant first; higher bytes are dropped. Example: 0x123456 with
// width 3 appends 56 34 12.
void PutLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// An occurrence of 0 matches every request of the command; otherwise only the one whose running
// count equals it. Example: read:2 fires when count is 2.
bool Matches(std::optional<std::uint8_t> command, unsigned occurrence, std::uint8_t actual,
             unsigned count) {
    return command && *command == actual && (occurrence == 0 || occurrence == count);
}

} // namespace

// Starts with all memory erased and a FLEX identity, as a new receiver.
Receiver::Receiver(Faults faults) : faults_(faults), memory_(kMemorySize, kErased) {
    SetIdentity(Identity::Flex);
}

// Any nonzero bank selects the second bank address.
std::span<const std::uint8_t> Receiver::Bank(int bank) const {
    return std::span<const std::uint8_t>(memory_).subspan(kBankAddress[bank != 0], kBankSize);
}

void Receiver::LoadImage(std::span<const std::uint8_t, kBankSize> image) {
    for (const auto address : kBankAddress) {
        std::copy(image.begin(), image.end(), memory_.begin() + address);
    }
}

// Builds the kind name padded to eight characters, then at most four version characters, then pads
// with spaces or cuts to kIdentitySize. Example: "2.4" gives "FLEX    2.4 ". Blank fills the field
// with the erased value instead.
void Receiver::SetIdentity(Identity identity, std::string_view version) {
    auto field = memory_.begin() + kIdentityAddress;
    if (identity == Identity::Blank) {
        std::fill_n(field, kIdentitySize, kErased);
        return;
    }
    std::string text = identity == Identity::Flex ? "FLEX    " : "POCSAG  ";
    text += std::string(version.substr(0, 4));
    text.resize(kIdentitySize, ' ');
    std::copy(text.begin(), text.end(), field);
}

// Flips the lowest bit of a data byte in the bank, so a second call restores it.
void Receiver::DamageBankData(int bank) {
    memory_[kBankAddress[bank != 0] + 0x100] ^= 0x01;
}

void Receiver::DamageBankStamp(int bank) {
    memory_[kBankAddress[bank != 0] + kStampOffset] ^= 0x01;
}

// Reads one byte past the expected size to detect an overlong file; memory_ is replaced only when
// the size is exact.
bool Receiver::LoadMemory(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + file.string();
        return false;
    }
    std::vector<std::uint8_t> data(kMemorySize + 1);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (in.bad() || static_cast<std::size_t>(in.gcount()) != kMemorySize) {
        error = file.string() + " is not a memory file: it must hold exactly " +
                std::to_string(kMemorySize) + " bytes";
        return false;
    }
    data.resize(kMemorySize);
    memory_ = std::move(data);
    return true;
}

bool Receiver::SaveMemory(const std::filesystem::path& file, std::string& error) const {
    // Written beside the file and renamed over it, so a crash never leaves half a memory.
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(memory_.data()),
                  static_cast<std::streamsize>(memory_.size()));
        // Closed before the check so that a failure while flushing is counted as well.
        out.close();
        if (!out) {
            error = "cannot write " + temp.string();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    // The rename replaces the old file in one step; on failure the temporary file is removed and
    // the old file stays.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        error = "cannot replace " + file.string() + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

// Reports and clears the flag in one step, so each batch of changes leads to one save.
bool Receiver::TakeChanged() noexcept {
    return std::exchange(changed_, false);
}

unsigned Receiver::Count(std::uint8_t command) const noexcept {
    return counts_[command];
}

// Bytes pile up until an end byte arrives. Once the buffer reaches kMaxIncoming, the partial
// request is dropped and the new byte starts a fresh one.
std::optional<Answer> Receiver::Accept(std::uint8_t byte) {
    if (byte != frame::kEnd) {
        if (incoming_.size() >= kMaxIncoming) {
            incoming_.clear();
        }
        incoming_.push_back(byte);
        return std::nullopt;
    }
    // The finished request stays in lastWire_ while Handle reads it; swapping reuses the old
    // buffer for the next request.
    lastWire_.swap(incoming_);
    incoming_.clear();
    return Handle(lastWire_);
}

// Silence and unparsable input give an empty Answer, which the serving loop does not queue. An
// invalid request gets a NAK before it is counted. The count then rises before the faults are
// checked, so ":N" counts faulted requests too. For one request, no-ack wins over hang-up, and
// hang-up wins over NAK.
std::optional<Answer> Receiver::Handle(std::span<const std::uint8_t> wire) {
    // Too short to be a request: line noise, no answer.
    const auto request = frame::ParseRequest(frame::UnescapeFrame(wire));
    if (faults_.silent || !request) {
        return Answer{};
    }
    if (!request->valid) {
        return Acknowledge(request->sequence, request->command, false);
    }
    const std::uint8_t command = request->command;
    const unsigned count = ++counts_[command];
    // When the history is full, the older half is dropped so the newest requests stay.
    if (requests_.size() >= kKeptRequests) {
        requests_.erase(requests_.begin(), requests_.begin() + kKeptRequests / 2);
    }
    requests_.push_back({command, request->address, request->dataLength});
    if (Matches(faults_.noAckCommand, faults_.noAckOccurrence, command, count)) {
        return Answer{};
    }
    if (Matches(faults_.hangUpCommand, faults_.hangUpOccurrence, command, count)) {
        // hangUpAfter of 0 means the serving loop hangs up before any byte is sent.
        return Answer{{}, 0}; // a cable pulled while the request was on its way
    }
    if (Matches(faults_.nakCommand, faults_.nakOccurrence, command, count)) {
        return Acknowledge(request->sequence, command, false);
    }
    const std::uint32_t address = request->address;
    switch (command) {
    case frame::kProbe:
        return Acknowledge(request->sequence, command, true);
    case frame::kErase: {
        if (address >= kMemorySize) {
            return Acknowledge(request->sequence, command, false);
        }
        // Rounds down to the sector start. Example with a 0x8000 sector: 0x8A123 gives 0x88000.
        // The fill stays in range as long as the memory size is a whole number of sectors.
        const std::uint32_t sector = address - address % kSectorSize;
        std::fill_n(memory_.begin() + sector, kSectorSize, kErased);
        changed_ = true;
        return Acknowledge(request->sequence, command, true);
    }
    case frame::kWrite: {
        // Widened before the sum, so a write running past the end gets a NAK and leaves memory
        // unchanged.
        if (std::size_t{address} + request->data.size() > kMemorySize) {
            return Acknowledge(request->sequence, command, false);
        }
        // Flash programming only clears bits: an unerased area keeps its zeros.
        for (std::size_t i = 0; i < request->data.size(); ++i) {
            // Example: 0xF0 stored and 0x0F written leaves 0x00.
            memory_[address + i] &= request->data[i];
        }
        changed_ = true;
        return Acknowledge(request->sequence, command, true);
    }
    case frame::kRead: {
        // A replyFaultRead of 0 fault-treats every read; otherwise only the read whose count
        // matches.
        const bool faulty = faults_.replyFaultRead == 0 || faults_.replyFaultRead == count;
        return Reply(request->sequence, address, request->dataLength, faulty);
    }
    default:
        return Acknowledge(request->sequence, command, false);
    }
}

Answer Receiver::Reply(std::uint8_t sequence, std::uint32_t address, std::uint16_t length,
                       bool faulty) const {
    // Addresses past the memory read as erased.
    std::vector<std::uint8_t> data(length, kErased); // beyond the memory reads as erased
    for (std::size_t i = 0; i < length && address + i < kMemorySize; ++i) {
        data[i] = memory_[address + i];
    }
    if (faulty && faults_.garbledReply) {
        // XORs every seventh data byte, starting with the first.
        for (std::size_t i = 0; i < data.size(); i += 7) {
            data[i] ^= 0x5A;
        }
    }
    // Our header: start, sequence, length field, command and complement, address and
    // its complement, data length; then the data and a checksum over all of it.
    std::vector<std::uint8_t> body;
    body.reserve(frame::kReplyHeaderSize + length + 2);
    body.push_back(frame::kStart);
    body.push_back(sequence);
    PutLittle(body, static_cast<std::uint16_t>(length + 16), 2);
    body.push_back(frame::kRead);
    body.push_back(frame::Complement(frame::kRead));
    PutLittle(body, address & frame::kAddressMask, 3);
    PutLittle(body, ~address & frame::kAddressMask, 3);
    PutLittle(body, length, 2);
    body.insert(body.end(), data.begin(), data.end());
    // Padding goes in before the checksum, so the checksum still covers the whole body.
    if (faulty && faults_.overlongReply) {
        body.insert(body.end(), frame::kBufferSize + 100, 0x55);
    }
    PutLittle(body, frame::Checksum(body), 2);

    Answer answer{frame::EscapeFrame(body), {}};
    if (faulty && faults_.garbledReply) {
        // Added after escaping, so this escape byte is not itself escaped.
        answer.bytes.push_back(frame::kEscape); // an escape with nothing to stand for
    }
    answer.bytes.push_back(frame::kEnd);
    // Applied to the finished wire bytes, end byte included; it only ever shortens them.
    if (faulty && faults_.cutReplyAfter && *faults_.cutReplyAfter < answer.bytes.size()) {
        answer.bytes.resize(*faults_.cutReplyAfter);
    }
    if (faulty && faults_.hangUpAfter) {
        // Clamped to the reply's size, so the loop's check that the bytes sent have reached the
        // hang-up count can be met.
        answer.hangUpAfter = std::min(*faults_.hangUpAfter, answer.bytes.size());
    }
    return answer;
}

// Any byte other than the four commands is reported as "unknown".
std::string_view CommandName(std::uint8_t command) {
    switch (command) {
    case frame::kProbe:
        return "probe";
    case frame::kErase:
        return "erase";
    case frame::kWrite:
        return "write";
    case frame::kRead:
        return "read";
    default:
        return "unknown";
    }
}

// Tries only the four commands, so "unknown" is never accepted as a name.
std::optional<std::uint8_t> ParseCommand(std::string_view name) {
    for (const std::uint8_t c : {frame::kProbe, frame::kErase, frame::kWrite, frame::kRead}) {
        if (name == CommandName(c)) {
            return c;
        }
    }
    return std::nullopt;
}

} // namespace led::sim

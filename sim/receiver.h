// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver as the programmer sees it over the serial line: memory with both
// configuration banks and the firmware identity, and the answers to probe, erase,
// write and read. No input/output here: bytes in, answers out, faults on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace led::sim {

// Flash of 1 MiB, erased to 0xFF, erased in sectors of 32 KiB.
inline constexpr std::uint32_t kMemorySize = 0x100000;
inline constexpr std::uint32_t kSectorSize = 0x8000;
inline constexpr std::uint8_t kErased = 0xFF;
inline constexpr std::uint32_t kBankAddress[2] = {0x88000, 0xA8000};
inline constexpr std::size_t kBankSize = 4100;
inline constexpr std::size_t kStampOffset = 4094;
inline constexpr std::uint32_t kIdentityAddress = 0xEFFE0;
inline constexpr std::size_t kIdentitySize = 12;

enum class Identity { Flex, Pocsag, Blank };

// Faults to inject. A command occurrence of 0 means every request of that command;
// n means only the n-th one (counting from 1 since start).
struct Faults {
    bool silent = false; // never answers
    std::optional<std::uint8_t> nakCommand;
    unsigned nakOccurrence = 0;
    std::optional<std::uint8_t> noAckCommand; // no answer at all to that command
    unsigned noAckOccurrence = 0;
    std::optional<std::uint8_t> hangUpCommand; // hang up instead of answering that command
    unsigned hangUpOccurrence = 0;

    // Faults of read replies, applied to every read or only to the replyFaultRead-th.
    unsigned replyFaultRead = 0;
    std::optional<std::size_t> cutReplyAfter; // stop after this many bytes on the wire
    bool overlongReply = false; // more than the programmer's 10,000-byte buffer before the end
    bool garbledReply = false;  // data bytes altered and a stray escape before the end byte
    std::optional<std::size_t> hangUpAfter; // hang up the line after this many reply bytes
};

// A valid request as the receiver took it.
struct LoggedRequest {
    std::uint8_t command = 0;
    std::uint32_t address = 0;
    std::uint16_t dataLength = 0;
    bool operator==(const LoggedRequest&) const = default;
};

// What to put on the line in answer to one request.
struct Answer {
    std::vector<std::uint8_t> bytes;
    // Hang up the line after sending this many of the bytes.
    std::optional<std::size_t> hangUpAfter;
};

class Receiver {
  public:
    explicit Receiver(Faults faults = {});

    // Takes one byte from the line; returns an answer when it completed a request.
    // A request that earns no answer (silence, a missing acknowledgement, line
    // noise) returns an empty answer.
    std::optional<Answer> Accept(std::uint8_t byte);

    std::span<std::uint8_t> Memory() noexcept { return memory_; }
    std::span<const std::uint8_t> Memory() const noexcept { return memory_; }
    std::span<const std::uint8_t> Bank(int bank) const;
    // Puts a 4,100-byte configuration into both banks as it is.
    void LoadImage(std::span<const std::uint8_t, kBankSize> image);

    // version: up to 4 characters, padded with blanks.
    void SetIdentity(Identity identity, std::string_view version = "2.40");
    // Changes one data byte of the bank so that its stamp no longer matches.
    void DamageBankData(int bank);
    // Changes the bank's stamp so that it no longer matches its data.
    void DamageBankStamp(int bank);

    // The memory file holds the whole memory, address 0 first (exactly 1 MiB).
    // Both return false with a reason in error and leave things as they were.
    bool LoadMemory(const std::filesystem::path& file, std::string& error);
    bool SaveMemory(const std::filesystem::path& file, std::string& error) const;

    // True once after an erase or write changed the memory.
    bool TakeChanged() noexcept;
    // Valid requests seen per command since start.
    unsigned Count(std::uint8_t command) const noexcept;

    // Valid requests since start, oldest first; only the latest ones are kept, so
    // a long-running emulator does not grow.
    const std::vector<LoggedRequest>& Requests() const noexcept { return requests_; }
    static constexpr std::size_t kKeptRequests = 10000;

    // The last complete request as it came off the line, end byte excluded.
    const std::vector<std::uint8_t>& LastWire() const noexcept { return lastWire_; }

    Faults& FaultSettings() noexcept { return faults_; }

  private:
    std::optional<Answer> Handle(std::span<const std::uint8_t> wire);
    Answer Reply(std::uint8_t sequence, std::uint32_t address, std::uint16_t length,
                 bool faulty) const;

    Faults faults_;
    std::vector<std::uint8_t> memory_;
    std::vector<std::uint8_t> incoming_;
    std::vector<std::uint8_t> lastWire_;
    std::vector<LoggedRequest> requests_;
    unsigned counts_[256] = {};
    bool changed_ = false;
};

std::string_view CommandName(std::uint8_t command);
// "probe", "erase", "write", "read"; nothing for any other name.
std::optional<std::uint8_t> ParseCommand(std::string_view name);

} // namespace led::sim

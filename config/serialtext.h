// SPDX-License-Identifier: GPL-3.0-or-later
// Text form of the serial-output strings as the window's masked fields hold them:
// two-character hexadecimal entries separated by ";" (30 entries for headers,
// trailers and time-outs, 4 for function-command characters).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace led {

inline constexpr std::size_t kSerialEntries = field::kSerialStringMax; // 30
inline constexpr std::size_t kFunCmdEntries = field::kFunCmdSize;      // 4

// Length of a field of n entries: "XX;" n - 1 times, then "XX".
constexpr std::size_t EntryFieldLength(std::size_t entries) {
    return entries * 3 - 1;
}
// An empty field of n entries: every position blank.
std::string BlankEntryField(std::size_t entries);

// Header/trailer/timeout rule: pieces between ";" that are not empty, each trimmed;
// the first blank (or unreadable) entry ends the list. At most maxEntries bytes.
std::vector<std::uint8_t> ParseSerialEntries(std::string_view text,
                                             std::size_t maxEntries = kSerialEntries);
// Function-command rule: always four bytes; a blank or missing entry is 00. An
// entry that is not hexadecimal keeps the byte given in `previous`.
std::array<std::uint8_t, kFunCmdEntries>
ParseFunctionCommand(std::string_view text,
                     const std::array<std::uint8_t, kFunCmdEntries>& previous);
// Each byte as two upper-case hexadecimal digits followed by ";".
std::string FormatSerialEntries(const std::uint8_t* bytes, std::size_t count);

// The serial-output settings of one capcode slot as the page's fields show them.
struct SlotTexts {
    std::string header;
    std::string trailer;
    std::string timeout;
    std::string functionCommand;
    bool intFunCmd = false;
};

// Stores one slot's fields into the image (lengths, bytes, Int. Fun. Cmd. flag,
// the four function-command bytes). Bytes beyond a new length keep their values.
void StoreSlot(Image& image, std::size_t slot, const SlotTexts& texts);
// The slot's fields as shown; a stored length above 30 shows 30 entries.
SlotTexts ShowSlot(const Image& image, std::size_t slot);

// Stores the four groups of a serial-output page (page 0..3 shows slots 4 x page to
// 4 x page + 3), then makes each long pair's second slot a copy of its first.
// `pairLong` is what the pairs' selectors show.
void StoreSerialOutputPage(Image& image, std::size_t page, const std::array<SlotTexts, 4>& groups,
                           const std::array<bool, 8>& pairLong);

// Makes the serial-output settings of slot 2p + 1 copies of those of slot 2p (the
// two slots of a long capcode pair): the three strings (only as many bytes as the
// source's length byte gives), the Int. Fun. Cmd. flag and the four function-command
// bytes.
void CopyPairOutputs(Image& image, std::size_t pair);

} // namespace led

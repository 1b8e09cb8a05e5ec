// SPDX-License-Identifier: GPL-3.0-or-later
// The capcode table: 16 FLEX addresses in 8 pairs, each pair two short capcodes or
// one long capcode spread over both records; ON bits, the pair's long bit and the
// nibble mask derived from the capcodes that are on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feedback.h"
#include "image.h"

namespace led {

inline constexpr std::uint64_t kShortLimit = 2'031'615; // first number that is not short
inline constexpr std::uint64_t kLongFirst = 2'101'249;  // first long number (form A)
inline constexpr std::uint64_t kFormBFirst = 1'075'843'073;
inline constexpr std::uint64_t kFormCFirst = 3'223'326'721;
inline constexpr std::uint64_t kLongLimit = 4'291'000'000; // the largest long number
inline constexpr std::uint32_t kShortBase = 0x8000;
// The digits a capcode field shows and takes: 7 for a short number, 10 for a long one.
inline constexpr int kShortDigits = DecimalDigits(kShortLimit - 1);
inline constexpr int kLongDigits = DecimalDigits(kLongLimit);
// The items of a pair's selector.
inline constexpr std::array<std::string_view, 2> kPairItems = {"Short", "Long"};

// One 21-bit address word and its long flag as a record holds them.
struct CapcodeWord {
    std::uint32_t word = 0;
    bool longFlag = false;
};

// What a number encodes to: one short word, two long words, or nothing (the gap
// between the short and the long numbers, and numbers above the long limit).
struct CapcodeEncoding {
    enum Kind { Short, Long, None } kind = None;
    std::uint32_t w1 = 0;
    std::uint32_t w2 = 0;
};
CapcodeEncoding EncodeCapcode(std::uint64_t v);
// The long number of a record pair, or nothing when the words match no form.
std::optional<std::uint64_t> DecodeLongCapcode(std::uint32_t c, std::uint32_t d);

CapcodeWord ReadRecord(const Image& image, std::size_t i);
// Writes bytes 1..3 of record i; byte 0 is not touched.
void WriteRecord(Image& image, std::size_t i, CapcodeWord word);

bool CapcodeOn(const Image& image, std::size_t i);
void SetCapcodeOn(Image& image, std::size_t i, bool on);
bool PairLong(const Image& image, std::size_t pair);
void SetPairLong(Image& image, std::size_t pair, bool isLong);

// Encodes number v typed for capcode i. `pairLong` tells whether capcode i's pair
// shows "Long". Short numbers clear the partner's ON bit when i leads a long pair;
// long numbers fill both records of the pair and carry the ON bit to the second.
// Numbers in the gap, or too large, store nothing; so does a long number for the
// second member of a pair, whose records would spill into the next pair.
void StoreCapcode(Image& image, std::size_t i, std::uint64_t v, bool pairLong);

// What the window shows for capcode i.
struct CapcodeView {
    enum Kind { Short, Long, Unchanged, Invalid } kind = Short;
    std::string text;                    // "%07lu", "%010lu" or the raw words
    std::optional<std::uint64_t> number; // the number shown, when it is one
};
CapcodeView ShowCapcode(const Image& image, std::size_t i);

// Recomputes the nibble mask at 0x82..0x83 (and its seven copies) from the numbers
// shown for the capcodes that are on; a capcode without a number adds nothing.
void UpdateNibbleMask(Image& image, const std::array<std::optional<std::uint64_t>, 16>& shown);

// The upper limit of the number typed into field i: long numbers only in the
// first field of a pair showing "Long".
std::uint64_t CapcodeLimit(std::size_t i, bool pairLong);

// The rules of the capcode controls, on the image. The window shows what a pair's
// selector says and what each field shows; the command-line companion takes them
// from the image as a fresh display would (PairShowsLong, ShownCapcodeNumbers).

// The number a capcode field shows: digits only, at most 10 of them.
std::optional<std::uint64_t> CapcodeNumber(std::string_view text);
using ShownNumbers = std::array<std::optional<std::uint64_t>, field::kCapcodeCount>;

// What the typed text of field i is refused with, or nothing when it may be
// stored: "Please insert a numeric!" for anything but digits, "Please insert a
// number between 0000007 to <limit>" above the field's limit. An empty text is
// neither refused nor stored.
std::optional<Notice> CheckCapcodeText(std::string_view text, std::size_t i, bool pairLong);

// What typed text that passed CheckCapcodeText is refused with when the entry ends:
// a number that stores nothing (the gap between the short and the long numbers)
// would leave the image holding something nobody typed. Nothing for an empty text
// or one that stores a capcode.
std::optional<Notice> CheckCapcodeEnd(std::string_view text, std::size_t i, bool pairLong);

// The part of the image that typing into a capcode field changes: the ON bits, the
// nibble mask with its copies and the 16 records. A refused entry puts back what
// was there when the field was entered.
struct CapcodeTable {
    std::array<std::uint8_t, 2> onBits{};
    std::array<std::uint8_t, 2 * (1 + field::kNibbleMaskCopies)> nibbleMasks{};
    std::array<std::uint8_t, field::kCapcodeCount * field::kCapcodeRecordSize> records{};
    bool operator==(const CapcodeTable&) const = default;
};
CapcodeTable SaveCapcodeTable(const Image& image);
void RestoreCapcodeTable(Image& image, const CapcodeTable& table);

// A display shows pair p "Long" when its bit says so or when its first record is
// a long one (the decode selects "Long").
bool PairShowsLong(const Image& image, std::size_t pair);
// The numbers a display shows; nothing for the second field of a long pair, which
// a display leaves alone, and for words that are no number.
ShownNumbers ShownCapcodeNumbers(const Image& image);

// An ON box clicked: the ON bit, the capcode stored again (which carries the bit to
// a long capcode's second word) and the nibble mask.
void ClickCapcodeOn(Image& image, std::size_t i, bool on, bool pairLong, const ShownNumbers& shown);
// A pair's selector chosen: the pair's bit; for "Long" the first slot's serial-output
// settings copied to the second; for "Short" the second field stored again; then the
// first field stored again under the new limits.
void ChooseShortLong(Image& image, std::size_t pair, bool isLong, const ShownNumbers& shown);

} // namespace led

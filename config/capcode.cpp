// SPDX-License-Identifier: GPL-3.0-or-later
#include "capcode.h"

#include <algorithm>
#include <cstdio>

#include "serialtext.h"

namespace led {

namespace {
// A record holds a 21-bit address word.
constexpr std::uint32_t kWordMask = 0x1FFFFF;
// Bit 6 of a record's second byte marks a long word.
constexpr std::uint8_t kLongFlag = 0x40;

// Capcodes 0 to 7 keep their ON bits in one byte and 8 to 15 in another, at bit i % 8. For
// example, capcode 10 uses bit 2 of kOnBits9to16.
std::size_t OnByte(std::size_t i) {
    return i < 8 ? field::kOnBits1to8 : field::kOnBits9to16;
}
unsigned OnBit(std::size_t i) {
    return static_cast<unsigned>(i % 8);
}
} // namespace

// Short numbers are offset by 0x8000, so 100 becomes 0x8064. Long numbers split into a low part of
// 15 bits and a high part, using one of three forms by range. For example, 2,101,249 gives w1 = 1
// and w2 = 1 ^ 0x1FFFFF = 0x1FFFFE. Numbers from kShortLimit to kLongFirst - 1, and numbers above
// kLongLimit, stay None.
CapcodeEncoding EncodeCapcode(std::uint64_t v) {
    CapcodeEncoding e;
    if (v < kShortLimit) {
        e.kind = CapcodeEncoding::Short;
        e.w1 = static_cast<std::uint32_t>(v + kShortBase);
    } else if (v >= kLongFirst && v < kFormBFirst) {
        e.kind = CapcodeEncoding::Long;
        e.w1 = static_cast<std::uint32_t>((v - 2'068'481) % 32'768 + 1);
        e.w2 = static_cast<std::uint32_t>(((v - 2'068'481) / 32'768) ^ 0x1FFFFF);
    } else if (v >= kFormBFirst && v < kFormCFirst) {
        e.kind = CapcodeEncoding::Long;
        // Form B: 1,075,843,073 less 2,068,481 is 32,769 × 32,768 + 0. This gives w1 = 1 and w2 =
        // 0x1D8000 + 32,769 = 0x1E0001.
        e.w1 = static_cast<std::uint32_t>((v - 2'068'481) % 32'768 + 1);
        e.w2 = static_cast<std::uint32_t>((v - 2'068'481) / 32'768 + 0x1D8000);
    } else if (v >= kFormCFirst && v <= kLongLimit) {
        e.kind = CapcodeEncoding::Long;
        // Form C moves w1 above 0x1F7FFF. For example, 3,223,326,721 gives w1 = 0x1F8001 and w2 =
        // 0x1E0001.
        e.w1 = static_cast<std::uint32_t>((v - 2'068'479) % 32'768 + 0x1F7FFF);
        e.w2 = static_cast<std::uint32_t>((v - 2'068'479) / 32'768 + 0x1C8000);
    }
    return e;
}

// The form is chosen by the ranges of the words and reverses EncodeCapcode. For example, c = 1 and
// d = 0x1FFFFE give 1 + 1 × 32,768 + 0x1F9000 = 2,101,249. Every long number up to kLongLimit fits
// below 2^32.
std::optional<std::uint64_t> DecodeLongCapcode(std::uint32_t c, std::uint32_t d) {
    // 32-bit unsigned arithmetic throughout, as the receiver's numbers are defined.
    if (c <= 0x8000 && d >= 0x1F7FFF) {
        return static_cast<std::uint32_t>(c + (d ^ 0x1FFFFF) * 32'768u + 0x1F9000u);
    }
    if (c <= 0x8000 && d >= 0x1E0001 && d <= 0x1F0000) {
        return static_cast<std::uint32_t>(c + (d - 0x1D8000) * 32'768u + 0x1F9000u);
    }
    if (c >= 0x1F7FFF && d >= 0x1E0001 && d <= 0x1E8000) {
        return static_cast<std::uint32_t>(c + (d - 0x1C8000) * 32'768u + 0x1000u);
    }
    return std::nullopt;
}

CapcodeWord ReadRecord(const Image& image, std::size_t i) {
    const std::size_t at = field::CapcodeRecord(i);
    CapcodeWord w;
    // Byte 0 of a record is not read. From byte 1, only the flag and its low 5 bits count.
    w.longFlag = (image[at + 1] & kLongFlag) != 0;
    w.word = static_cast<std::uint32_t>((image[at + 1] & 0x1F) << 16 | image[at + 2] << 8 |
                                        image[at + 3]);
    return w;
}

void WriteRecord(Image& image, std::size_t i, CapcodeWord w) {
    const std::size_t at = field::CapcodeRecord(i);
    const std::uint32_t word = w.word & kWordMask;
    // All of byte 1 is rewritten, so any bits of it other than the flag and the word's top 5 are
    // cleared.
    image[at + 1] = static_cast<std::uint8_t>((w.longFlag ? kLongFlag : 0) | (word >> 16));
    image[at + 2] = static_cast<std::uint8_t>(word >> 8);
    image[at + 3] = static_cast<std::uint8_t>(word);
}

bool CapcodeOn(const Image& image, std::size_t i) {
    return GetImageBits(image, OnByte(i), OnBit(i), 1) != 0;
}

void SetCapcodeOn(Image& image, std::size_t i, bool on) {
    SetImageBits(image, OnByte(i), OnBit(i), on ? 1 : 0, 1);
}

bool PairLong(const Image& image, std::size_t pair) {
    // Each of the 8 pairs has one bit in kLongPairBits, at bit `pair`.
    return GetImageBits(image, field::kLongPairBits, static_cast<unsigned>(pair), 1) != 0;
}

void SetPairLong(Image& image, std::size_t pair, bool isLong) {
    SetImageBits(image, field::kLongPairBits, static_cast<unsigned>(pair), isLong ? 1 : 0, 1);
}

std::uint64_t CapcodeLimit(std::size_t i, bool pairLong) {
    // Only an even field, the first of its pair, takes long numbers, and only in a pair shown as
    // Long.
    return i % 2 == 0 && pairLong ? kLongLimit : kShortLimit;
}

void StoreCapcode(Image& image, std::size_t i, std::uint64_t v, bool pairLong) {
    const CapcodeEncoding e = EncodeCapcode(v);
    switch (e.kind) {
    case CapcodeEncoding::Short:
        WriteRecord(image, i, {e.w1, false});
        // A short number in the lead of a long pair switches off the partner's ON bit.
        if (i % 2 == 0 && pairLong) {
            SetCapcodeOn(image, i + 1, false);
        }
        break;
    case CapcodeEncoding::Long:
        // A long number is written only from an even index, whatever `pairLong` says.
        if (i % 2 != 0) {
            break; // record i + 1 belongs to the next pair (or lies past the table)
        }
        WriteRecord(image, i, {e.w1, true});
        WriteRecord(image, i + 1, {e.w2, true});
        // The ON bit is copied only when it is on. A first record that is off leaves the second
        // record's bit as it was.
        if (CapcodeOn(image, i)) {
            SetCapcodeOn(image, i + 1, true);
        }
        break;
    case CapcodeEncoding::None:
        break;
    }
}

CapcodeView ShowCapcode(const Image& image, std::size_t i) {
    const CapcodeWord c = ReadRecord(image, i);
    char text[32];
    CapcodeView view;
    if (!c.longFlag) {
        // A short word shows as its number padded to 7 digits. For example, 0x8064 shows
        // "0000100".
        const auto v = static_cast<std::uint32_t>(c.word - kShortBase);
        std::snprintf(text, sizeof text, "%0*lu", kShortDigits, static_cast<unsigned long>(v));
        view.kind = CapcodeView::Short;
        view.text = text;
        view.number = v;
        return view;
    }
    // The second record of a long pair gets no text and no number.
    if (i % 2 != 0) {
        view.kind = CapcodeView::Unchanged;
        return view;
    }
    const CapcodeWord d = ReadRecord(image, i + 1);
    if (const auto v = DecodeLongCapcode(c.word, d.word)) {
        std::snprintf(text, sizeof text, "%0*lu", kLongDigits, static_cast<unsigned long>(*v));
        view.kind = CapcodeView::Long;
        view.text = text;
        view.number = *v;
        return view;
    }
    // Words that no long form produces: shown raw, so the technician sees that
    // this is not a capcode, and kept as they are until a new number is typed.
    std::snprintf(text, sizeof text, "%06X:%06X", static_cast<unsigned>(c.word),
                  static_cast<unsigned>(d.word));
    view.kind = CapcodeView::Invalid;
    view.text = text;
    return view;
}

void UpdateNibbleMask(Image& image, const std::array<std::optional<std::uint64_t>, 16>& shown) {
    // Each capcode that is on and has a number sets bit (number >> 4) & 15. For example, 100 =
    // 0x64 sets bit 6, giving mask 0x0040. The mask and each copy are stored high byte first.
    unsigned mask = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (CapcodeOn(image, i) && shown[i]) {
            mask |= 1u << ((*shown[i] >> 4) & 15u);
        }
    }
    for (std::size_t k = 0; k <= field::kNibbleMaskCopies; ++k) {
        image[field::kNibbleMask + 4 * k] = static_cast<std::uint8_t>(mask >> 8);
        image[field::kNibbleMask + 4 * k + 1] = static_cast<std::uint8_t>(mask & 0xFF);
    }
}

std::optional<std::uint64_t> CapcodeNumber(std::string_view text) {
    // At most 10 digits, so the value stays below 10^10 and cannot overflow 64 bits.
    if (text.empty() || text.size() > static_cast<std::size_t>(kLongDigits)) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::optional<Notice> CheckCapcodeText(std::string_view text, std::size_t i, bool pairLong) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Any character other than a digit, including a sign or a space, gets this message.
        return Notice{MessageKind::Plain, "Please insert a numeric!"};
    }
    // kShortLimit itself passes this check, although EncodeCapcode gives it None. CheckCapcodeEnd
    // refuses it when the entry ends.
    const std::uint64_t limit = CapcodeLimit(i, pairLong);
    // More digits than the largest limit has are over it, whatever they say.
    const auto number = CapcodeNumber(text);
    if (!number || *number > limit) {
        return Notice{MessageKind::Plain,
                      "Please insert a number between 0000007 to " + std::to_string(limit)};
    }
    return std::nullopt;
}

std::optional<Notice> CheckCapcodeEnd(std::string_view text, std::size_t i, bool pairLong) {
    // Text that CheckCapcodeText refuses gets no second message here.
    if (text.empty() || CheckCapcodeText(text, i, pairLong)) {
        return std::nullopt;
    }
    // The text has passed CheckCapcodeText, so it is at most 10 digits and CapcodeNumber returns a
    // number.
    const CapcodeEncoding e = EncodeCapcode(*CapcodeNumber(text));
    // For example, 2,050,000 in the first field of a Long pair is under the long limit but lies in
    // the gap, so it is refused.
    const bool stores = e.kind == CapcodeEncoding::Short ||
                        (e.kind == CapcodeEncoding::Long && i % 2 == 0 && pairLong);
    if (stores) {
        return std::nullopt;
    }
    return Notice{MessageKind::Plain,
                  std::string(text) + " is no capcode: Short capcodes are 0 to " +
                      std::to_string(kShortLimit - 1) + ", Long capcodes " +
                      std::to_string(kLongFirst) + " to " + std::to_string(kLongLimit) +
                      " (in the first capcode of a Long pair)"};
}

namespace {
// Where each nibble mask of the table lies: the mask, then its copies, 4 bytes apart.
std::size_t NibbleMaskAt(std::size_t k) {
    return field::kNibbleMask + 4 * k;
}
} // namespace

CapcodeTable SaveCapcodeTable(const Image& image) {
    CapcodeTable table;
    // The byte for capcodes 9 to 16 is saved first. RestoreCapcodeTable reads the bytes in the
    // same order.
    table.onBits = {image[field::kOnBits9to16], image[field::kOnBits1to8]};
    for (std::size_t k = 0; k <= field::kNibbleMaskCopies; ++k) {
        table.nibbleMasks[2 * k] = image[NibbleMaskAt(k)];
        table.nibbleMasks[2 * k + 1] = image[NibbleMaskAt(k) + 1];
    }
    // The 16 records are copied as one run from kCapcodeRecords, so they must lie next to each
    // other in the image.
    std::copy_n(image.begin() + field::kCapcodeRecords, table.records.size(),
                table.records.begin());
    return table;
}

void RestoreCapcodeTable(Image& image, const CapcodeTable& table) {
    image[field::kOnBits9to16] = table.onBits[0];
    image[field::kOnBits1to8] = table.onBits[1];
    for (std::size_t k = 0; k <= field::kNibbleMaskCopies; ++k) {
        image[NibbleMaskAt(k)] = table.nibbleMasks[2 * k];
        image[NibbleMaskAt(k) + 1] = table.nibbleMasks[2 * k + 1];
    }
    std::copy(table.records.begin(), table.records.end(), image.begin() + field::kCapcodeRecords);
}

bool PairShowsLong(const Image& image, std::size_t pair) {
    // A long flag in the first record shows the pair as Long even when its bit is clear.
    return PairLong(image, pair) || ReadRecord(image, 2 * pair).longFlag;
}

ShownNumbers ShownCapcodeNumbers(const Image& image) {
    ShownNumbers shown;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Unchanged and Invalid views leave the entry empty.
        shown[i] = ShowCapcode(image, i).number;
    }
    return shown;
}

void ClickCapcodeOn(Image& image, std::size_t i, bool on, bool pairLong,
                    const ShownNumbers& shown) {
    // The ON bit is set before storing, so StoreCapcode copies a bit that has just been switched
    // on to a long capcode's second record. Switching off leaves the second record's bit as it
    // was. The mask is then rebuilt from the new ON bits.
    SetCapcodeOn(image, i, on);
    if (shown[i]) {
        StoreCapcode(image, i, *shown[i], pairLong);
    }
    UpdateNibbleMask(image, shown);
}

void ChooseShortLong(Image& image, std::size_t pair, bool isLong, const ShownNumbers& shown) {
    const std::size_t first = 2 * pair;
    SetPairLong(image, pair, isLong);
    if (isLong) {
        CopyPairOutputs(image, pair);
    } else if (shown[first + 1]) {
        StoreCapcode(image, first + 1, *shown[first + 1], false);
    }
    // The first field is stored last, using the new Short or Long setting.
    if (shown[first]) {
        StoreCapcode(image, first, *shown[first], isLong);
    }
}

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// The "Capcodes" group: the 16 capcode fields, their ON boxes, the 8 Short/Long
// selectors and the nibble mask that follows from them.
#include <array>
#include <cstdio>
#include <string>

#include "capcode.h"
#include "fielddefs.h"

namespace led::detail {

namespace {

// Each capcode record's span starts one byte past CapcodeRecord(i) and covers 3 bytes. When
// withNext is set, the next record's 3 bytes are added as well. AddCapcodes sets it for even
// indices, so the first capcode of a pair also claims the bytes of its partner, which becomes the
// second half of a Long capcode.
std::vector<Span> RecordSpans(std::size_t i, bool withNext) {
    std::vector<Span> spans{{field::CapcodeRecord(i) + 1, 3}};
    if (withNext) {
        spans.push_back({field::CapcodeRecord(i + 1) + 1, 3});
    }
    return spans;
}

} // namespace

// Keys are 1-based: index 0 gives "capcode.1" and index 15 gives "capcode.16".
std::string CapcodeKey(std::size_t i) {
    return "capcode." + std::to_string(i + 1);
}

void AddCapcodes(std::vector<Def>& t) {
    const std::string g = "Capcodes";
    for (std::size_t i = 0; i < field::kCapcodeCount; ++i) {
        // Capcodes 2p and 2p+1 share pair p. For example, i = 5 belongs to pair 2, which the
        // messages name "pair.3".
        const std::size_t pair = i / 2;
        const std::string key = CapcodeKey(i);
        // The second capcode of a long pair has its controls disabled in the window.
        auto follows = [i, pair, key](const Image& image) -> std::optional<std::string> {
            // Only odd indices can follow. With i = 3 and pair 1 Long, the reason names capcode.4
            // as the second half of capcode.3 while pair.2 is Long. The even capcode of a Long
            // pair keeps its controls.
            if (i % 2 == 1 && PairShowsLong(image, pair)) {
                return key + " is the second half of the long capcode " + CapcodeKey(i - 1) +
                       " while pair." + std::to_string(pair + 1) + " is Long";
            }
            return std::nullopt;
        };
        // The same test is wrapped as a Refusal, so both the number field and its ON box refuse a
        // write to a follower with one message.
        auto secondOfLong = [follows](const Image& image) -> std::optional<Refusal> {
            if (auto reason = follows(image)) {
                return Ours(*reason);
            }
            return std::nullopt;
        };
        Def d{key,
              g,
              RecordSpans(i, i % 2 == 0),
              {},
              {},
              "0 to " + std::to_string(kShortLimit - 1) + ", or " + std::to_string(kLongFirst) +
                  " to " + std::to_string(kLongLimit) + " in the first capcode of a Long pair"};
        d.label = "Capcode #" + std::to_string(i + 1);
        // Null is shown when ShowCapcode reports Unchanged. The nothing text limits that to the
        // second capcode of a Long pair.
        d.nullable = true;
        d.nothing = "only the second capcode of a Long pair shows no number";
        d.follows = follows;
        d.rank = kRankCapcode;
        // Text that parses as a capcode number is zero-padded to the width of its encoding:
        // kLongDigits for a Long encoding and kShortDigits otherwise. Texts that differ only in
        // leading zeros therefore compare equal. The 24-byte buffer holds the 20 decimal digits of
        // any 64-bit value plus the terminator.
        d.canonical = [](std::string_view text) -> std::optional<FieldValue> {
            const auto number = CapcodeNumber(text);
            if (!number) {
                return std::nullopt;
            }
            char shown[24];
            const bool isLong = EncodeCapcode(*number).kind == CapcodeEncoding::Long;
            std::snprintf(shown, sizeof shown, "%0*llu", isLong ? kLongDigits : kShortDigits,
                          static_cast<unsigned long long>(*number));
            return std::string(shown);
        };
        d.show = [i](const Image& image) -> FieldValue {
            const CapcodeView view = ShowCapcode(image, i);
            if (view.kind == CapcodeView::Unchanged) {
                return nullptr;
            }
            return view.text;
        };
        // The checks run in a fixed order: a follower is refused first, then empty text, then text
        // that does not fit this index and the pair's Long state. Only after those checks is
        // anything stored.
        d.set = [i, pair, key, secondOfLong](Image& image,
                                             std::string_view value) -> std::optional<Refusal> {
            if (auto refused = secondOfLong(image)) {
                return refused;
            }
            if (value.empty()) {
                return NoValue(key);
            }
            const bool pairLong = PairShowsLong(image, pair);
            if (auto refused = CheckCapcodeText(value, i, pairLong)) {
                return refused;
            }
            // This is dereferenced without a check, so it relies on CheckCapcodeText refusing any
            // text that CapcodeNumber cannot read.
            const std::uint64_t number = *CapcodeNumber(value);
            // The window stores nothing for these and shows the old number when the
            // field is left; a script is told instead.
            if (EncodeCapcode(number).kind == CapcodeEncoding::None) {
                return Ours(std::string(value) + " is neither a short capcode (0 to " +
                            std::to_string(kShortLimit - 1) + ") nor a long one (" +
                            std::to_string(kLongFirst) + " to " + std::to_string(kLongLimit) +
                            "): nothing is stored");
            }
            // The pair's current Long state decides how the number is laid out across the records.
            StoreCapcode(image, i, number, pairLong);
            // The nibble mask follows from the shown capcodes, so it is rebuilt after every stored
            // number. The pair selector does the same after it changes.
            UpdateNibbleMask(image, ShownCapcodeNumbers(image));
            return std::nullopt;
        };
        t.push_back(std::move(d));

        // The ON bits of capcodes 1 to 8 share one byte and those of 9 to 16 share another. For
        // example, i = 10 uses kOnBits9to16.
        const std::size_t onByte = i < 8 ? field::kOnBits1to8 : field::kOnBits9to16;
        Def on = CheckBox(
            key + ".on", "Capcode #" + std::to_string(i + 1) + " ON", g, Bytes({onByte}),
            [i](const Image& image) { return CapcodeOn(image, i); },
            [i, pair](Image& image, bool value) {
                ClickCapcodeOn(image, i, value, PairShowsLong(image, pair),
                               ShownCapcodeNumbers(image));
            });
        on.follows = follows;
        on.rank = kRankCapcodeOn;
        // The set rule that CheckBox built is kept in click and only runs after the follower
        // check. Parsing of the true/false text stays in CheckBox.
        const SetRule click = on.set;
        on.set = [secondOfLong, click](Image& image,
                                       std::string_view value) -> std::optional<Refusal> {
            if (auto refused = secondOfLong(image)) {
                return refused;
            }
            return click(image, value);
        };
        t.push_back(std::move(on));
    }
    // There are eight pairs for the 16 capcodes. Each pair spans one byte of kLongPairBits and the
    // byte after the start of its first capcode's record.
    for (std::size_t p = 0; p < 8; ++p) {
        Def d{"pair." + std::to_string(p + 1),
              g,
              {{field::kLongPairBits, 1}, {field::CapcodeRecord(2 * p) + 1, 1}},
              {},
              {},
              "Short or Long (pair N is capcodes 2N-1 and 2N)"};
        d.label = "Capcode #" + std::to_string(2 * p + 1) + "/#" + std::to_string(2 * p + 2) +
                  " Short/Long";
        d.rank = kRankPair;
        // Choosing it again would store the pair's capcodes again and copy its outputs.
        d.keepWhenShown = true;
        d.canonical = ItemText(kPairItems);
        d.show = [p](const Image& image) -> FieldValue {
            // Item 1 is shown when the pair is Long and item 0 otherwise. The set rule maps item 1
            // back to Long.
            return std::string(kPairItems[PairShowsLong(image, p) ? 1 : 0]);
        };
        d.set = [p](Image& image, std::string_view value) -> std::optional<Refusal> {
            const auto item = ParseItem(value, kPairItems);
            if (!item) {
                return NotAnItem(value, kPairItems);
            }
            // ChooseShortLong receives the numbers shown before the change. The mask is then
            // rebuilt from the numbers shown after it.
            ChooseShortLong(image, p, *item == 1, ShownCapcodeNumbers(image));
            UpdateNibbleMask(image, ShownCapcodeNumbers(image));
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    std::vector<Span> mask;
    // The loop runs from 0 to kNibbleMaskCopies inclusive, giving kNibbleMaskCopies+1 two-byte
    // spans 4 bytes apart. With 2 copies, for example, the offsets are +0, +4 and +8.
    for (std::size_t k = 0; k <= field::kNibbleMaskCopies; ++k) {
        mask.push_back({field::kNibbleMask + 4 * k, 2});
    }
    // There is no set rule, so the mask changes only through UpdateNibbleMask. Show reads just the
    // first copy, big-endian, as 4 hex digits.
    Def d{"nibble_mask", g, mask, {}, {}, "hexadecimal, from the capcodes that are on"};
    d.label = "Nibble Mask";
    d.show = [](const Image& image) -> FieldValue {
        return Hex(static_cast<unsigned>(ReadBigEndian(image, field::kNibbleMask, 2)), 4);
    };
    d.canonical = HexText(4);
    t.push_back(std::move(d));
}

} // namespace led::detail

// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialtext.h"

#include <algorithm>
#include <optional>

namespace led {

namespace {

// Drops every byte up to and including 0x20 from both ends, so a piece of only blanks becomes
// empty; bytes from 0x80 up count as text because of the unsigned cast.
std::string_view Trim(std::string_view s) {
    // Blanks and control characters, as a field's text may carry either.
    auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Reads one or two hexadecimal digits in either case, so "0d" gives 13 and "1F" gives 31; an empty
// text, three digits or any other character gives nothing.
std::optional<std::uint8_t> ParseHexByte(std::string_view t) {
    if (t.empty() || t.size() > 2) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : t) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

// The text split at every ";" with the empty pieces left out; a piece of blanks
// is not empty and stays.
std::vector<std::string_view> Pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    // The loop runs while from is at most the size so that the last piece is kept too; find's npos
    // is clamped to the size, and from then passes the end. For example, "0D;;0A;" gives "0D" and
    // "0A".
    while (from <= text.size()) {
        const std::size_t at = std::min(text.find(';', from), text.size());
        if (at > from) {
            pieces.push_back(text.substr(from, at - from));
        }
        from = at + 1;
    }
    return pieces;
}

// Maps a slot to the image offset of its length byte and of its first data byte; the header,
// trailer and time-out differ only in these two functions.
struct StringField {
    std::size_t (*length)(std::size_t);
    std::size_t (*bytes)(std::size_t);
};

// The length byte becomes the count actually parsed, so entries after the first unreadable one are
// not counted; data bytes beyond that count keep their old values.
void StoreString(Image& image, std::size_t slot, const StringField& f, std::string_view text) {
    const auto bytes = ParseSerialEntries(text);
    std::copy(bytes.begin(), bytes.end(), image.begin() + f.bytes(slot));
    image[f.length(slot)] = static_cast<std::uint8_t>(bytes.size());
}

std::string ShowString(const Image& image, std::size_t slot, const StringField& f) {
    // Clamped to kSerialEntries so that a larger length byte from a file cannot read past the
    // field.
    const std::size_t count = std::min<std::size_t>(image[f.length(slot)], kSerialEntries);
    return FormatSerialEntries(image.data() + f.bytes(slot), count);
}

constexpr StringField kHeader{field::HeaderLength, field::HeaderByte};
constexpr StringField kTrailer{field::TrailerLength, field::TrailerByte};
constexpr StringField kTimeout{field::TimeoutLength, field::TimeoutByte};

} // namespace

// Fills the text with blanks and puts ";" at every third position from index 2, so a length of 6
// gives "  ;  ;".
std::string BlankEntryField(std::size_t entries) {
    std::string text(EntryFieldLength(entries), ' ');
    for (std::size_t i = 2; i < text.size(); i += 3) {
        text[i] = ';';
    }
    return text;
}

// Stops at the first piece that is not a hex byte, or once maxEntries bytes are read; a blank
// piece trims to empty and also stops it. For example, "0D; 0A;zz;41" gives 0D 0A.
std::vector<std::uint8_t> ParseSerialEntries(std::string_view text, std::size_t maxEntries) {
    std::vector<std::uint8_t> bytes;
    for (std::string_view piece : Pieces(text)) {
        if (bytes.size() == maxEntries) {
            break;
        }
        const auto value = ParseHexByte(Trim(piece));
        if (!value) {
            break;
        }
        bytes.push_back(*value);
    }
    return bytes;
}

// Each piece sets the byte at its own position, and positions past the last piece get 00. Because
// Pieces drops empty pieces, "41;;zz" puts the unreadable "zz" at position 1, where it keeps
// previous[1]. With "41; ;zz", the blank piece holds position 1 as 00 and "zz" keeps previous[2].
std::array<std::uint8_t, kFunCmdEntries>
ParseFunctionCommand(std::string_view text,
                     const std::array<std::uint8_t, kFunCmdEntries>& previous) {
    const auto pieces = Pieces(text);
    std::array<std::uint8_t, kFunCmdEntries> bytes{};
    for (std::size_t l = 0; l < kFunCmdEntries; ++l) {
        const std::string_view t = l < pieces.size() ? Trim(pieces[l]) : std::string_view{};
        if (t.empty()) {
            bytes[l] = 0x00;
        } else {
            bytes[l] = ParseHexByte(t).value_or(previous[l]);
        }
    }
    return bytes;
}

// Writes each byte as two upper-case digits followed by ";", so {0x0D, 0x0A} gives "0D;0A;"; a
// count of zero gives an empty text.
std::string FormatSerialEntries(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += ';';
    }
    return text;
}

// The old function-command bytes are read before anything is written, so each unreadable entry
// keeps what it held.
void StoreSlot(Image& image, std::size_t slot, const SlotTexts& texts) {
    StoreString(image, slot, kHeader, texts.header);
    StoreString(image, slot, kTrailer, texts.trailer);
    StoreString(image, slot, kTimeout, texts.timeout);
    image[field::IntFunCmdFlag(slot)] = SwitchByte(texts.intFunCmd);
    const std::size_t at = field::FunCmdChars(slot);
    std::array<std::uint8_t, kFunCmdEntries> previous{};
    std::copy_n(image.begin() + at, kFunCmdEntries, previous.begin());
    const auto fc = ParseFunctionCommand(texts.functionCommand, previous);
    std::copy(fc.begin(), fc.end(), image.begin() + at);
}

// Page p stores slots 4p to 4p+3. Afterwards, every pair flagged long, on this page or any other,
// copies its first slot's outputs over its second, whatever texts the page gave.
void StoreSerialOutputPage(Image& image, std::size_t page, const std::array<SlotTexts, 4>& groups,
                           const std::array<bool, 8>& pairLong) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
        StoreSlot(image, 4 * page + i, groups[i]);
    }
    for (std::size_t p = 0; p < pairLong.size(); ++p) {
        if (pairLong[p]) {
            CopyPairOutputs(image, p);
        }
    }
}

// Pair p is slots 2p and 2p+1. The length byte is copied as it is, but at most kSerialEntries data
// bytes are copied.
void CopyPairOutputs(Image& image, std::size_t pair) {
    const std::size_t from = 2 * pair;
    const std::size_t to = from + 1;
    for (const StringField& f : {kHeader, kTrailer, kTimeout}) {
        const std::uint8_t count = image[f.length(from)];
        image[f.length(to)] = count;
        // A length above 30 can only come from a file or a receiver; never copy past the field.
        const std::size_t n = std::min<std::size_t>(count, kSerialEntries);
        std::copy_n(image.begin() + f.bytes(from), n, image.begin() + f.bytes(to));
    }
    image[field::IntFunCmdFlag(to)] = image[field::IntFunCmdFlag(from)];
    std::copy_n(image.begin() + field::FunCmdChars(from), kFunCmdEntries,
                image.begin() + field::FunCmdChars(to));
}

// The function command always shows all kFunCmdEntries bytes, while the three strings show only as
// many entries as their clamped length.
SlotTexts ShowSlot(const Image& image, std::size_t slot) {
    SlotTexts texts;
    texts.header = ShowString(image, slot, kHeader);
    texts.trailer = ShowString(image, slot, kTrailer);
    texts.timeout = ShowString(image, slot, kTimeout);
    texts.functionCommand =
        FormatSerialEntries(image.data() + field::FunCmdChars(slot), kFunCmdEntries);
    texts.intFunCmd = IsSwitchOn(image[field::IntFunCmdFlag(slot)]);
    return texts;
}

} // namespace led

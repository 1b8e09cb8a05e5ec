// SPDX-License-Identifier: GPL-3.0-or-later
// What the parts of the field table share: the texts, parsers and messages its
// rules are made of, the common kinds of control (a check box, a password field),
// and the groups that each add their fields (one file per group of the window).
// Only config/ sees it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fieldtable.h"

namespace led::detail {

// ---- texts -------------------------------------------------------------------

std::string Hex(unsigned value, int digits);
// "unknown (0x07)": a code no item of a selector shows.
std::string Unknown(std::uint8_t code);
// The image holds 8-bit characters; shown texts are UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// Nothing when the text has a character beyond 8 bits.
std::optional<std::string> Utf8ToLatin1(std::string_view text);
std::string Lower(std::string_view text);
std::string Upper(std::string_view value);

template <std::size_t N> std::string Join(const std::array<std::string_view, N>& items) {
    std::string out;
    for (const auto item : items) {
        out += (out.empty() ? "" : ", ") + std::string(item);
    }
    return out;
}

// ---- our own messages, for what the window has no control to refuse ------------

Refusal Ours(std::string text);
Refusal NoValue(std::string_view key);
Refusal NotOnOrOff(std::string_view value);

template <std::size_t N>
Refusal NotAnItem(std::string_view value, const std::array<std::string_view, N>& items) {
    return Ours("'" + std::string(value) + "' is not one of: " + Join(items));
}

// ---- value parsers -----------------------------------------------------------

std::optional<bool> ParseBool(std::string_view value);

template <std::size_t N>
std::optional<std::size_t> ParseItem(std::string_view value,
                                     const std::array<std::string_view, N>& items) {
    const std::string v = Lower(value);
    for (std::size_t i = 0; i < N; ++i) {
        if (Lower(items[i]) == v) {
            return i;
        }
    }
    return std::nullopt;
}

// The item a text names, as the selector shows it.
template <std::size_t N> Canonical ItemText(const std::array<std::string_view, N>& items) {
    return [items](std::string_view text) -> std::optional<FieldValue> {
        if (const auto item = ParseItem(text, items)) {
            return std::string(items[*item]);
        }
        return std::nullopt;
    };
}

std::optional<std::int64_t> ParseInteger(std::string_view text);

// A decimal number in its shortest form: no leading zeros, no trailing zeros after
// the point ("024.50" is "24.5", ".5" is "0.5").
std::optional<std::string> ShortestDecimal(std::string_view text);

// A field behind the numeric key filter: the window drops any other character with
// its "Please insert a numeric !" box.
std::optional<Refusal> NumericKeys(std::string_view value);

// Hexadecimal entries as the masked fields hold them, "0D;0A" or "0d;0a;": the
// entries separated by ";", each one or two hexadecimal digits, at most `max` of
// them; the window's field cannot hold anything else. In a header, trailer or
// time-out a blank entry ends the list, so nothing may follow it; in a
// function command a blank entry is 00.
std::optional<Refusal> CheckEntries(std::string_view key, std::string_view value, std::size_t max);

// A hexadecimal number as the Admin Mode panel shows it: upper case, at least
// `digits` digits.
Canonical HexText(int digits);

// The bytes a text of at most `max` characters occupies from `at`: up to and with
// its zero byte, or all `max` when none is zero.
std::size_t TextBytes(const Image& image, std::size_t at, std::size_t max);

// "XXXX XXXX XXXX": the three words of a bank stamp.
std::optional<std::array<unsigned, 3>> ParseStamp(std::string_view text);

// Bytes at an offset, as other_bytes lists them.
struct ByteRun {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// "0x0E0: 31 32; 0x400: A5" (empty for none).
std::string FormatByteRuns(const std::vector<ByteRun>& runs);
std::optional<std::vector<ByteRun>> ParseByteRuns(std::string_view text);

// The bytes of `image` that its shown values, set on the start configuration, do
// not give (defined with SetFields).
std::string OtherBytesText(const Image& image);

// ---- building the table ----------------------------------------------------

std::vector<Span> Bytes(std::initializer_list<std::size_t> offsets);

// A check box: shown from the image; a click runs its rule only when the state
// changes, as a box that is already ticked does nothing when ticked again.
Def CheckBox(std::string key, std::string label, std::string group, std::vector<Span> spans,
             std::function<bool(const Image&)> get, std::function<void(Image&, bool)> put);

// A password field: any characters one can type (that `keys` lets through), at
// most `max` of them.
Def Password(std::string key, std::string label, std::string group, std::vector<Span> spans,
             std::size_t max, std::function<std::string(const Image&)> get,
             std::function<void(Image&, std::string_view)> put,
             const std::function<std::optional<Refusal>(std::string_view)>& keys = {});

// "capcode.3" for capcode index 2.
std::string CapcodeKey(std::size_t i);

// The groups of the window, each in its own file, in the order show prints them.
void AddFrequency(std::vector<Def>& t);
void AddCapcodes(std::vector<Def>& t);
void AddSerialOutput(std::vector<Def>& t);
void AddOutputFeatures(std::vector<Def>& t);
void AddFeatures(std::vector<Def>& t);
void AddIdentity(std::vector<Def>& t);

} // namespace led::detail

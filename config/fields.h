// SPDX-License-Identifier: GPL-3.0-or-later
// Every field of the configuration image by a stable key and by the label the
// window gives it: as the window shows it and as the window's rules store it. Both
// front ends use it: the companion's show, diff and set, the window's Verify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "feedback.h"
#include "image.h"

namespace led {

// A field's value as shown: nothing (a field the window leaves blank), a check
// box, a whole number, or a text.
using FieldValue = std::variant<std::nullptr_t, bool, std::int64_t, std::string>;

struct Field {
    std::string key;   // "capcode.3", "uart.baud", "slot.5.header", ...
    std::string label; // as the window labels it: "Capcode #3", "UART Baud Rate", ...
    std::string group; // heading for the human form: "Frequency", "Capcodes", ...
    FieldValue value;
    bool settable = true; // false for what is derived (pllr, nibble_mask, stamp, ...)
};

// Every field of the image, in a fixed order.
std::vector<Field> ShowFields(const Image& image);

// The value as plain text: "true"/"false", the number, the text, "" for nothing.
std::string ValueText(const FieldValue& value);

// The message the window would show for a refused value (or, for a key or value
// the window has no control for, a message of ours in the same form).
using Refusal = Notice;

// Stores one value with the window's rule for that field. On refusal the image is
// left exactly as it was.
std::optional<Refusal> SetField(Image& image, std::string_view key, std::string_view value);

// What the window does to the image before it saves, writes or verifies: the
// serial-output page it shows is stored back and each long pair's second slot made
// a copy of the first.
void StoreShownPage(Image& image);

// Keys set accepts, each with the values it takes, for --help.
struct KeyHelp {
    std::string key;
    std::string values;
};
std::vector<KeyHelp> SettableKeys();

// What differs between two images: the fields whose shown values differ, by key,
// then the byte ranges that differ but belong to no differing field.
struct FieldDiff {
    std::string key;
    std::string label;
    FieldValue a;
    FieldValue b;
};
struct ByteRange {
    std::size_t first = 0; // offsets, inclusive
    std::size_t last = 0;
};
struct ImageDiff {
    std::vector<FieldDiff> fields;
    std::vector<ByteRange> bytes;
    bool Equal() const { return fields.empty() && bytes.empty(); }
};
ImageDiff DiffImages(const Image& a, const Image& b);

} // namespace led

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

// Each key's value has one type; a key that can show nothing (the second capcode
// of a long pair, a frequency without a channel step) shows null then.
enum class ValueType { Boolean, Integer, String };
// "boolean", "integer", "string", "string or null", ...
std::string TypeName(ValueType type, bool nullable);

struct Field {
    std::string key;   // "capcode.3", "uart.baud", "slot.5.header", ...
    std::string label; // as the window labels it: "Capcode #3", "UART Baud Rate", ...
    std::string group; // heading for the human form: "Frequency", "Capcodes", ...
    FieldValue value;
    bool settable = true; // false for what is derived (pllr, nibble_mask, stamp_matches, ...)
    ValueType type = ValueType::String;
    bool nullable = false;
    // The window has an input control that shows the field and stores it, labelled
    // as `label` says; false for what follows from other fields and for what only
    // the companion sets (the bank stamp, other_bytes).
    bool control = false;
};

// Every field of the image, in a fixed order.
std::vector<Field> ShowFields(const Image& image);

// The value as plain text: "true"/"false", the number, the text, "" for nothing.
std::string ValueText(const FieldValue& value);

// The message the window would show for a refused value (or, for a key or value
// the window has no control for, a message of ours in the same form).
using Refusal = Notice;

// Stores one value with the window's rule for that field. On refusal the image is
// left exactly as it was. The same as SetFields with that one value.
std::optional<Refusal> SetField(Image& image, std::string_view key, std::string_view value);

// A value asked for a key: a text as typed (parsed by the key's rule), or a value
// of a JSON document, whose type must then be the key's.
struct Assignment {
    std::string key;
    FieldValue value;
    bool typed = false;
};
struct SetResult {
    // The first value refused, with the window's message (or ours in the same
    // form); the image is then exactly as it was.
    std::optional<Refusal> refusal;
    std::string refused; // that value as "key=value"
    // Values stored otherwise than given (a period in whole units of the
    // pre-scaler), and fields that were not given but changed with the others (a
    // band resets the frequency).
    std::vector<std::string> notes;
};
// Stores the values with the window's rules. The result depends on the values only,
// never on their order: they are applied in the order the window's controls depend
// on each other (band before frequency, pair before its capcodes, pre-scaler before
// periods, LED sign output before the baud rate). A value the field already shows
// changes nothing. A key that follows from the others (pllr, nibble_mask, the
// second capcode of a long pair, ...) is accepted when it equals what the other
// values give, and refused with the reason otherwise; so is a value the rules
// would silently not keep. other_bytes, when given, makes every byte that no other
// key shows what it says (the start configuration's, unless listed), so that a
// whole `show` document turns back into the very table it came from.
SetResult SetFields(Image& image, const std::vector<Assignment>& assignments);

// What the window does to the image before it saves, writes or verifies: the
// serial-output page it shows is stored back and each long pair's second slot made
// a copy of the first.
void StoreShownPage(Image& image);

// Keys set accepts, each with the values it takes, for --help.
struct KeyHelp {
    std::string key;
    std::string values;
    std::string type = {}; // TypeName of its value
};
std::vector<KeyHelp> SettableKeys();
// The keys that only follow from the others (accepted by set when equal to what
// the other fields give), with their types.
std::vector<KeyHelp> DerivedKeys();

// What a table holds that the window's own rules never make: a band that is none
// of the window's, a frequency outside its band or off its raster, synthesizer
// values that do not follow from band and frequency, a capcode record in the gap or
// that decodes to no capcode, a model text that is not this model's, and every
// value the window would refuse or store otherwise. One line each, "key: what is
// wrong"; empty for a table the window could have made.
std::vector<std::string> TableProblems(const Image& image);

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

// The field a change was made in, as the window labels it: of the fields with a
// control that differ, the one the others follow (a band before the frequency it
// resets, a pair before its capcodes, the pre-scaler before the periods); a field
// without a control when no such field differs; empty when no field differs.
std::string ChangedFieldLabel(const Image& before, const Image& after);

} // namespace led

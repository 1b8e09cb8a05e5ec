// SPDX-License-Identifier: GPL-3.0-or-later
// The field table behind fields.h: for each key, where its value lives, how the
// window shows it, the window's rule that stores it, and how it depends on the
// other fields. Each group of the window defines its fields in a file of its own
// (fields_frequency.cpp, fields_capcodes.cpp, ...); fields.cpp puts the table
// together. Only config/ sees it; everyone else goes through fields.h.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fields.h"

namespace led::detail {

struct Span {
    std::size_t offset;
    std::size_t length;
};

using ShowRule = std::function<FieldValue(const Image&)>;
// Stores a value with the control's rule, or says why not; nothing is stored then.
using SetRule = std::function<std::optional<Refusal>(Image&, std::string_view)>;
// The value the field shows once `text` is stored as given; nothing when the text
// cannot be read (the rule then refuses it).
using Canonical = std::function<std::optional<FieldValue>(std::string_view)>;

// The order in which values are applied: a control whose rule depends on another
// comes after it, whatever order the values were given in.
inline constexpr int kRankBand = 0;      // resets the synthesizer values
inline constexpr int kRankFrequency = 1; // checked against the band
inline constexpr int kRankPair = 2;      // decides which capcodes and slots follow
inline constexpr int kRankCapcode = 3;   // its limits depend on the pair
inline constexpr int kRankCapcodeOn = 4; // carried to a long capcode's second word
inline constexpr int kRankFirst = 5;     // the LED sign output (sets 19200), the pre-scaler
inline constexpr int kRankPlain = 6;
inline constexpr int kRankAfter = 7;      // the baud rate, the periods
inline constexpr int kRankStamp = 8;      // over the data
inline constexpr int kRankOtherBytes = 9; // over everything else

struct Def {
    std::string key;
    std::string group;
    std::vector<Span> spans; // the bytes the shown value comes from
    ShowRule show;
    SetRule set; // empty for what only follows from other fields
    std::string values;
    std::string label = {}; // as the window labels it (Verify names the field so)
    ValueType type = ValueType::String;
    bool nullable = false;
    Canonical canonical = {}; // empty: by the type (a boolean, an integer, the text itself)
    // Why the field follows from another one in this image (the second capcode of
    // a long pair and its slot); nothing when it does not.
    std::function<std::optional<std::string>(const Image&)> follows = {};
    // What it means that the field shows nothing (null).
    std::string nothing = {};
    int rank = kRankPlain;
    // A value may be stored other than given (a period in whole pre-scaler units).
    bool rounds = false;
    // Choosing the value shown again would change other fields (a band resets the
    // frequency, a pair copies its outputs): it is left alone instead.
    bool keepWhenShown = false;
    // The bytes its shown value comes from in this image, when fewer than `spans`.
    std::function<std::vector<Span>(const Image&)> shownSpans = {};
    // Stores the shown value again as the window's control would (for the table
    // check); empty: the set rule with the shown value.
    std::function<std::optional<Refusal>(Image&)> again = {};
    // Listed by DiffImages (the bytes no other field explains are listed by range).
    bool inDiff = true;
    // The window has an input control for it (with a set rule: what follows from
    // other fields never has one).
    bool control = true;
};

// Every field, in the order show prints them.
const std::vector<Def>& Table();
const Def* FindDef(std::string_view key);

// A shown value as a message names it: a text in quotes, "nothing" for null.
std::string Said(const FieldValue& value);

// The value a text is shown as once stored, by the field's rule for reading it.
std::optional<FieldValue> Wanted(const Def& def, std::string_view text);

// Stores `text` with the field's rule as a value given again would be: a value the
// field already shows is left as it is where choosing it again would change other
// fields, and stored again otherwise. On refusal the image is as it was.
std::optional<Refusal> ApplyValue(Image& image, const Def& def, std::string_view text,
                                  const std::optional<FieldValue>& wanted);

} // namespace led::detail

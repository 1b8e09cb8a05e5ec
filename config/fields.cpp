// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>

#include "capcode.h"
#include "serialtext.h"
#include "settings.h"
#include "synth.h"

namespace led {

namespace {

struct Span {
    std::size_t offset;
    std::size_t length;
};

using ShowRule = std::function<FieldValue(const Image&)>;
// Stores a value with the control's rule, or says why not; nothing is stored then.
using SetRule = std::function<std::optional<Refusal>(Image&, std::string_view)>;

struct Def {
    std::string key;
    std::string group;
    std::vector<Span> spans; // the bytes the shown value comes from
    ShowRule show;
    SetRule set; // empty for what is derived
    std::string values;
    std::string label = {}; // given once the table is built
};

// ---- texts -------------------------------------------------------------------

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string Unknown(std::uint8_t code) {
    return "unknown (0x" + Hex(code, 2) + ")";
}

// The image holds 8-bit characters; shown texts are UTF-8.
std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Nothing when the text has a character beyond 8 bits.
std::optional<std::string> Utf8ToLatin1(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            out += text[i];
        } else if ((u == 0xC2 || u == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((u & 0x03) << 6) |
                                     (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

template <std::size_t N> std::string Join(const std::array<std::string_view, N>& items) {
    std::string out;
    for (const auto item : items) {
        out += (out.empty() ? "" : ", ") + std::string(item);
    }
    return out;
}

// ---- our own messages, for what the window has no control to refuse ------------

Refusal Ours(std::string text) {
    return {MessageKind::Plain, std::move(text)};
}

Refusal NoValue(std::string_view key) {
    return Ours("no value given for " + std::string(key));
}

// ---- value parsers -----------------------------------------------------------

std::optional<bool> ParseBool(std::string_view value) {
    const std::string v = Lower(value);
    if (v == "true" || v == "on" || v == "yes" || v == "1") {
        return true;
    }
    if (v == "false" || v == "off" || v == "no" || v == "0") {
        return false;
    }
    return std::nullopt;
}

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

template <std::size_t N>
Refusal NotAnItem(std::string_view value, const std::array<std::string_view, N>& items) {
    return Ours("'" + std::string(value) + "' is not one of: " + Join(items));
}

// A field behind the numeric key filter: the window drops any other character with
// its "Please insert a numeric !" box.
std::optional<Refusal> NumericKeys(std::string_view value) {
    if (!std::all_of(value.begin(), value.end(), NumericCharacter)) {
        return NumericKeyNotice();
    }
    return std::nullopt;
}

// Hexadecimal entries as the masked fields hold them, "0D;0A" or "0d;0a;": the
// entries separated by ";", each one or two hexadecimal digits, at most `max` of
// them; the window's field cannot hold anything else. In a header, trailer or
// time-out a blank entry ends the list, so nothing may follow it; in a
// function command a blank entry is 00.
std::optional<Refusal> CheckEntries(std::string_view key, std::string_view value, std::size_t max) {
    std::size_t count = 0;
    bool ended = false;
    std::size_t from = 0;
    while (from < value.size()) {
        const std::size_t at = std::min(value.find(';', from), value.size());
        std::string_view entry = value.substr(from, at - from);
        from = at + 1;
        if (entry.empty()) {
            continue; // ";;" and a closing ";" hold no entry
        }
        ++count;
        while (!entry.empty() && entry.front() == ' ') {
            entry.remove_prefix(1);
        }
        while (!entry.empty() && entry.back() == ' ') {
            entry.remove_suffix(1);
        }
        if (entry.empty()) {
            ended = max == kSerialEntries;
            continue;
        }
        if (ended) {
            return Ours(std::string(key) + ": a blank entry ends the list; nothing may follow it");
        }
        const bool hex = entry.size() <= 2 && std::all_of(entry.begin(), entry.end(), [](char c) {
                             return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                         });
        if (!hex) {
            return Ours("'" + std::string(entry) + "' in " + std::string(key) +
                        " is no hexadecimal byte (entries such as 0D;0A)");
        }
    }
    if (count > max) {
        return Ours(std::string(key) + " holds at most " + std::to_string(max) + " entries");
    }
    return std::nullopt;
}

std::string Upper(std::string_view value) {
    std::string out(value);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// ---- building the table ----------------------------------------------------

std::vector<Span> Bytes(std::initializer_list<std::size_t> offsets) {
    std::vector<Span> spans;
    for (const std::size_t o : offsets) {
        spans.push_back({o, 1});
    }
    return spans;
}

// A check box: shown from the image; a click runs its rule only when the state
// changes, as a box that is already ticked does nothing when ticked again.
Def CheckBox(std::string key, std::string group, std::vector<Span> spans,
             std::function<bool(const Image&)> get, std::function<void(Image&, bool)> put) {
    Def d{std::move(key), std::move(group), std::move(spans), {}, {}, "true or false"};
    d.show = [get](const Image& image) -> FieldValue { return get(image); };
    d.set = [get, put](Image& image, std::string_view value) -> std::optional<Refusal> {
        const auto on = ParseBool(value);
        if (!on) {
            return Ours("'" + std::string(value) +
                        "' is not on or off (true/false, on/off, yes/no)");
        }
        if (*on != get(image)) {
            put(image, *on);
        }
        return std::nullopt;
    };
    return d;
}

void AddFrequency(std::vector<Def>& t) {
    const std::string g = "Frequency";
    {
        Def d{"band", g, Bytes({field::kBandIndex}), {}, {}, {}};
        std::array<std::string_view, kBands.size()> captions{};
        for (std::size_t b = 0; b < kBands.size(); ++b) {
            captions[b] = kBands[b].caption;
        }
        d.values = Join(captions) + " (or 0 to 4)";
        d.show = [](const Image& image) -> FieldValue {
            if (const auto caption = BandCaption(image)) {
                return std::string(*caption);
            }
            return Unknown(image[field::kBandIndex]);
        };
        d.set = [captions](Image& image, std::string_view value) -> std::optional<Refusal> {
            auto band = ParseItem(value, captions);
            if (!band && value.size() == 1 && value[0] >= '0' && value[0] <= '4') {
                band = static_cast<std::size_t>(value[0] - '0');
            }
            if (!band) {
                return NotAnItem(value, captions);
            }
            SelectBand(image, *band);
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"frequency", g,  {{field::kBandIndex, 9}},
              {},          {}, "units of 100 Hz: 4620125 is 462.0125 MHz"};
        d.show = [](const Image& image) -> FieldValue {
            const SynthesizerView view = ShowSynthesizer(image, BandMult(image));
            if (view.frequency.empty()) {
                return nullptr;
            }
            return static_cast<std::int64_t>(std::stoll(view.frequency));
        };
        d.set = [](Image& image, std::string_view value) -> std::optional<Refusal> {
            if (value.empty()) {
                return NoValue("frequency");
            }
            if (auto refused = NumericKeys(value)) {
                return refused;
            }
            const std::uint8_t mult = BandMult(image);
            const FrequencyEntry entry =
                EnterFrequency(image, BandCaption(image).value_or(""), mult,
                               ChannelStep(mult, Pllr(image)), value);
            if (entry.result != FrequencyResult::Stored) {
                return Refusal{entry.kind, entry.message};
            }
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"polarity", g, Bytes({field::kPolarity}), {}, {}, Join(kPolarityItems)};
        d.show = [](const Image& image) -> FieldValue {
            return std::string(kPolarityItems[PolarityItem(image)]);
        };
        d.set = [](Image& image, std::string_view value) -> std::optional<Refusal> {
            const auto item = ParseItem(value, kPolarityItems);
            if (!item) {
                return NotAnItem(value, kPolarityItems);
            }
            SetPolarity(image, *item);
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    t.push_back({"pllr",
                 g,
                 {{field::kPllr, 3}},
                 [](const Image& image) -> FieldValue {
                     return ShowSynthesizer(image, BandMult(image)).pllr;
                 },
                 {},
                 {}});
    t.push_back({"plln",
                 g,
                 {{field::kPlln, 4}},
                 [](const Image& image) -> FieldValue {
                     return ShowSynthesizer(image, BandMult(image)).plln;
                 },
                 {},
                 {}});
    t.push_back({"mult",
                 g,
                 Bytes({field::kBandIndex}),
                 [](const Image& image) -> FieldValue {
                     return static_cast<std::int64_t>(BandMult(image));
                 },
                 {},
                 {}});
    t.push_back({"channel",
                 g,
                 {{field::kBandIndex, 4}},
                 [](const Image& image) -> FieldValue {
                     const SynthesizerView view = ShowSynthesizer(image, BandMult(image));
                     if (view.channel.empty()) {
                         return nullptr;
                     }
                     return view.channel;
                 },
                 {},
                 {}});
}

std::vector<Span> RecordSpans(std::size_t i, bool withNext) {
    std::vector<Span> spans{{field::CapcodeRecord(i) + 1, 3}};
    if (withNext) {
        spans.push_back({field::CapcodeRecord(i + 1) + 1, 3});
    }
    return spans;
}

std::string CapcodeKey(std::size_t i) {
    return "capcode." + std::to_string(i + 1);
}

void AddCapcodes(std::vector<Def>& t) {
    const std::string g = "Capcodes";
    for (std::size_t i = 0; i < field::kCapcodeCount; ++i) {
        const std::size_t pair = i / 2;
        const std::string key = CapcodeKey(i);
        // The second capcode of a long pair has its controls disabled in the window.
        auto secondOfLong = [i, pair, key](const Image& image) -> std::optional<Refusal> {
            if (i % 2 == 1 && PairShowsLong(image, pair)) {
                return Ours(key + " is the second half of the long capcode " + CapcodeKey(i - 1) +
                            " while pair." + std::to_string(pair + 1) + " is Long");
            }
            return std::nullopt;
        };
        Def d{
            key, g,  RecordSpans(i, i % 2 == 0),
            {},  {}, "0 to 2031614, or 2101249 to 4291000000 in the first capcode of a Long pair"};
        d.show = [i](const Image& image) -> FieldValue {
            const CapcodeView view = ShowCapcode(image, i);
            if (view.kind == CapcodeView::Unchanged) {
                return nullptr;
            }
            return view.text;
        };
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
            const std::uint64_t number = *CapcodeNumber(value);
            // The window stores nothing for these and shows the old number when the
            // field is left; a script is told instead.
            if (EncodeCapcode(number).kind == CapcodeEncoding::None) {
                return Ours(std::string(value) + " is neither a short capcode (0 to " +
                            std::to_string(kShortLimit - 1) + ") nor a long one (" +
                            std::to_string(kLongFirst) + " to " + std::to_string(kLongLimit) +
                            "): nothing is stored");
            }
            StoreCapcode(image, i, number, pairLong);
            UpdateNibbleMask(image, ShownCapcodeNumbers(image));
            return std::nullopt;
        };
        t.push_back(std::move(d));

        const std::size_t onByte = i < 8 ? field::kOnBits1to8 : field::kOnBits9to16;
        Def on = CheckBox(
            key + ".on", g, Bytes({onByte}),
            [i](const Image& image) { return CapcodeOn(image, i); },
            [i, pair](Image& image, bool value) {
                ClickCapcodeOn(image, i, value, PairShowsLong(image, pair),
                               ShownCapcodeNumbers(image));
            });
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
    static constexpr std::array<std::string_view, 2> kShortLong = {"Short", "Long"};
    for (std::size_t p = 0; p < 8; ++p) {
        Def d{"pair." + std::to_string(p + 1),
              g,
              {{field::kLongPairBits, 1}, {field::CapcodeRecord(2 * p) + 1, 1}},
              {},
              {},
              "Short or Long (capcodes " + std::to_string(2 * p + 1) + " and " +
                  std::to_string(2 * p + 2) + ")"};
        d.show = [p](const Image& image) -> FieldValue {
            return std::string(kShortLong[PairShowsLong(image, p) ? 1 : 0]);
        };
        d.set = [p](Image& image, std::string_view value) -> std::optional<Refusal> {
            const auto item = ParseItem(value, kShortLong);
            if (!item) {
                return NotAnItem(value, kShortLong);
            }
            ChooseShortLong(image, p, *item == 1, ShownCapcodeNumbers(image));
            UpdateNibbleMask(image, ShownCapcodeNumbers(image));
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    std::vector<Span> mask;
    for (std::size_t k = 0; k <= field::kNibbleMaskCopies; ++k) {
        mask.push_back({field::kNibbleMask + 4 * k, 2});
    }
    t.push_back({"nibble_mask",
                 g,
                 mask,
                 [](const Image& image) -> FieldValue {
                     return Hex(static_cast<unsigned>(ReadBigEndian(image, field::kNibbleMask, 2)),
                                4);
                 },
                 {},
                 {}});
}

// The settings of one capcode slot of the serial-output page, stored as the page
// store does.
SetRule SlotRule(std::size_t slot, std::string key,
                 std::function<std::optional<Refusal>(SlotTexts&, std::string_view)> change) {
    return [slot, key, change](Image& image, std::string_view value) -> std::optional<Refusal> {
        const std::size_t pair = slot / 2;
        if (slot % 2 == 1 && PairShowsLong(image, pair)) {
            return Ours(key + " follows slot." + std::to_string(slot) + " while pair." +
                        std::to_string(pair + 1) + " is Long");
        }
        SlotTexts texts = ShowSlot(image, slot);
        if (auto refused = change(texts, value)) {
            return refused;
        }
        StoreSlot(image, slot, texts);
        return std::nullopt;
    };
}

void AddSerialOutput(std::vector<Def>& t) {
    const std::string g = "Serial output";
    t.push_back(CheckBox(
        "serial_out_enable", g, Bytes({field::kSerialOutEnable}),
        [](const Image& image) { return ControlFlagOn(image, 5); },
        [](Image& image, bool on) { SetControlFlag(image, 5, on); }));
    t.push_back(CheckBox(
        "led_sign_output", g, Bytes({field::kLedSignOutput}),
        [](const Image& image) { return IsEnableOn(image[field::kLedSignOutput]); },
        SetLedSignOutput));
    t.back().values = "true or false (true also sets uart.baud to 19200)";

    {
        Def d{"uart.baud", g, Bytes({field::kBaudCode}), {}, {}, Join(kBaudItems)};
        d.show = [](const Image& image) -> FieldValue {
            const auto item = BaudIndex(image[field::kBaudCode]);
            return item ? std::string(kBaudItems[*item]) : Unknown(image[field::kBaudCode]);
        };
        d.set = [](Image& image, std::string_view value) -> std::optional<Refusal> {
            const auto item = ParseItem(value, kBaudItems);
            if (!item) {
                return NotAnItem(value, kBaudItems);
            }
            SetBaudItem(image, *item);
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"uart.parity", g, Bytes({field::kParity}), {}, {}, Join(kParityItems)};
        d.show = [](const Image& image) -> FieldValue {
            const auto item = ParityIndex(image[field::kParity]);
            return item ? std::string(kParityItems[*item]) : Unknown(image[field::kParity]);
        };
        d.set = [](Image& image, std::string_view value) -> std::optional<Refusal> {
            const auto item = ParseItem(value, kParityItems);
            if (!item) {
                return NotAnItem(value, kParityItems);
            }
            SetParityItem(image, *item);
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    // Stop and data bits are stored as the numbers their items show.
    auto bits = [&t, &g](const char* key, std::size_t offset,
                         const std::array<std::string_view, 2>& items, unsigned first,
                         void (*put)(Image&, std::uint8_t)) {
        Def d{key, g, Bytes({offset}), {}, {}, Join(items)};
        d.show = [offset, items, first](const Image& image) -> FieldValue {
            const unsigned v = image[offset];
            if (v >= first && v - first < items.size()) {
                return std::string(items[v - first]);
            }
            return Unknown(image[offset]);
        };
        d.set = [items, first, put](Image& image,
                                    std::string_view value) -> std::optional<Refusal> {
            const auto item = ParseItem(value, items);
            if (!item) {
                return NotAnItem(value, items);
            }
            put(image, static_cast<std::uint8_t>(first + *item));
            return std::nullopt;
        };
        t.push_back(std::move(d));
    };
    bits("uart.stop_bits", field::kStopBits, kStopBitsItems, 1, SetStopBits);
    bits("uart.data_bits", field::kDataBits, kDataBitsItems, 7, SetDataBits);
    {
        Def d{"message_delay",
              g,
              {{field::kMsgTimeoutActive, 1}, {field::kMsgTimeoutDelay, 2}},
              {},
              {},
              "seconds, 0 to 65000"};
        d.show = [](const Image& image) -> FieldValue {
            return static_cast<std::int64_t>(MessageDelay(image));
        };
        d.set = [](Image& image, std::string_view value) -> std::optional<Refusal> {
            if (value.empty()) {
                return NoValue("message_delay");
            }
            const NumberEntry entry = EnterMessageDelay(image, value);
            if (entry.result == NumberEntry::Refused) {
                return entry.notice;
            }
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    const std::pair<const char*, unsigned> flags[] = {
        {"fc_out_filter_disable", 2}, {"insert_cr_before_lf", 3}, {"insert_lf_after_cr", 4}};
    for (const auto& [key, k] : flags) {
        t.push_back(CheckBox(
            key, g, Bytes({field::ControlFlag(k)}),
            [k = k](const Image& image) { return ControlFlagOn(image, k); },
            [k = k](Image& image, bool on) { SetControlFlag(image, k, on); }));
    }
    t.push_back(CheckBox(
        "fc_as_password", g, Bytes({field::kFunCmdAsPassword}),
        [](const Image& image) { return IsEnableOn(image[field::kFunCmdAsPassword]); },
        SetFunCmdAsPassword));

    for (std::size_t s = 0; s < field::kSlotCount; ++s) {
        const std::string prefix = "slot." + std::to_string(s + 1) + ".";
        struct Str {
            const char* name;
            std::size_t length;
            std::size_t bytes;
            std::string SlotTexts::*member;
        };
        const Str strings[] = {
            {"header", field::HeaderLength(s), field::HeaderByte(s), &SlotTexts::header},
            {"trailer", field::TrailerLength(s), field::TrailerByte(s), &SlotTexts::trailer},
            {"timeout", field::TimeoutLength(s), field::TimeoutByte(s), &SlotTexts::timeout},
        };
        for (const Str& str : strings) {
            const std::string key = prefix + str.name;
            Def d{key, g,  {{str.length, 1}, {str.bytes, field::kSerialStringMax}},
                  {},  {}, "up to 30 hexadecimal bytes such as 0D;0A (empty for none)"};
            d.show = [s, member = str.member](const Image& image) -> FieldValue {
                return ShowSlot(image, s).*member;
            };
            d.set =
                SlotRule(s, key,
                         [key, member = str.member](
                             SlotTexts& texts, std::string_view value) -> std::optional<Refusal> {
                             if (auto refused = CheckEntries(key, value, kSerialEntries)) {
                                 return refused;
                             }
                             texts.*member = Upper(value);
                             return std::nullopt;
                         });
            t.push_back(std::move(d));
        }
        {
            const std::string key = prefix + "function_command";
            Def d{key, g,  {{field::FunCmdChars(s), field::kFunCmdSize}},
                  {},  {}, "4 hexadecimal bytes such as 77;10;00;00 (blank entries are 00)"};
            d.show = [s](const Image& image) -> FieldValue {
                return ShowSlot(image, s).functionCommand;
            };
            d.set = SlotRule(
                s, key, [key](SlotTexts& texts, std::string_view value) -> std::optional<Refusal> {
                    if (auto refused = CheckEntries(key, value, kFunCmdEntries)) {
                        return refused;
                    }
                    texts.functionCommand = Upper(value);
                    return std::nullopt;
                });
            t.push_back(std::move(d));
        }
        {
            const std::string key = prefix + "int_fun_cmd";
            Def d{key, g, Bytes({field::IntFunCmdFlag(s)}), {}, {}, "true or false"};
            d.show = [s](const Image& image) -> FieldValue { return ShowSlot(image, s).intFunCmd; };
            d.set = SlotRule(
                s, key, [](SlotTexts& texts, std::string_view value) -> std::optional<Refusal> {
                    const auto on = ParseBool(value);
                    if (!on) {
                        return Ours("'" + std::string(value) +
                                    "' is not on or off (true/false, on/off, yes/no)");
                    }
                    texts.intFunCmd = *on;
                    return std::nullopt;
                });
            t.push_back(std::move(d));
        }
    }
}

// Function-command passwords: any characters, at most the field's 10.
Def Password(std::string key, std::string group, std::vector<Span> spans,
             std::function<std::string(const Image&)> get,
             std::function<void(Image&, std::string_view)> put,
             const std::function<std::optional<Refusal>(std::string_view)>& keys = {}) {
    Def d{key, std::move(group), std::move(spans), {}, {}, "up to 10 characters"};
    d.show = [get](const Image& image) -> FieldValue { return Latin1ToUtf8(get(image)); };
    d.set = [key, put, keys](Image& image, std::string_view value) -> std::optional<Refusal> {
        if (keys) {
            if (auto refused = keys(value)) {
                return refused;
            }
        }
        const auto text = Utf8ToLatin1(value);
        if (!text) {
            return Ours(key + ": only 8-bit characters can be stored");
        }
        if (text->size() > 10) {
            return Ours(key + " holds at most 10 characters");
        }
        put(image, *text);
        return std::nullopt;
    };
    return d;
}

void AddOutputFeatures(std::vector<Def>& t) {
    const std::string g = "Output features";
    t.push_back(CheckBox(
        "fc_checksum", g, Bytes({field::ControlFlag(0)}),
        [](const Image& image) { return ControlFlagOn(image, 0); },
        [](Image& image, bool on) { SetControlFlag(image, 0, on); }));
    t.push_back(CheckBox(
        "fc_enable", g, Bytes({field::ControlFlag(1)}),
        [](const Image& image) { return ControlFlagOn(image, 1); },
        [](Image& image, bool on) { SetControlFlag(image, 1, on); }));
    for (const int which : {1, 2}) {
        const std::size_t at = which == 1 ? field::kPassword1Length : field::kPassword2Length;
        t.push_back(Password(
            "fc_password." + std::to_string(which), g, {{at, 1 + field::kPasswordMax}},
            [which](const Image& image) { return FunctionPassword(image, which); },
            [which](Image& image, std::string_view text) {
                StoreFunctionPassword(image, which, text);
            }));
    }
    for (std::size_t j = 0; j < field::kOutputCount; ++j) {
        const std::string key = "output." + std::to_string(j + 1) + ".period";
        Def d{key, g,  Bytes({field::kPulsePeriods + j, field::kPreScaler}),
              {},  {}, "seconds, up to 255 units of pre_scaler"};
        d.show = [j](const Image& image) -> FieldValue {
            return PeriodText(image[field::kPulsePeriods + j], image[field::kPreScaler]);
        };
        d.set = [j, key](Image& image, std::string_view value) -> std::optional<Refusal> {
            if (value.empty()) {
                return NoValue(key);
            }
            if (auto refused = NumericKeys(value)) {
                return refused;
            }
            const unsigned code = image[field::kPreScaler];
            if (EnterPeriod(image, j, value, code).result != PeriodEntry::Stored) {
                return PeriodRefusal(code);
            }
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"pre_scaler", g,  Bytes({field::kPreScaler}),
              {},           {}, Join(kPreScalerItems) + " (periods are converted)"};
        d.show = [](const Image& image) -> FieldValue {
            const auto item = PreScalerIndex(image[field::kPreScaler]);
            return item ? std::string(kPreScalerItems[*item]) : Unknown(image[field::kPreScaler]);
        };
        d.set = [](Image& image, std::string_view value) -> std::optional<Refusal> {
            auto item = ParseItem(value, kPreScalerItems);
            if (!item) {
                item = ParseItem(std::string(value) + " sec", kPreScalerItems);
            }
            if (!item) {
                return NotAnItem(value, kPreScalerItems);
            }
            SelectPreScaler(image, static_cast<int>(*item), image[field::kPreScaler]);
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    for (std::size_t j = 0; j < field::kOutputCount; ++j) {
        t.push_back(CheckBox(
            "output." + std::to_string(j + 1) + ".power_up", g,
            Bytes({j == 8 ? field::kPowerUpOutput9 : field::kPowerUpOutputs1to8}),
            [j](const Image& image) { return PowerUpOutputBit(image, j); },
            [j](Image& image, bool on) { SetPowerUpOutputBit(image, j, on); }));
    }
    t.push_back(CheckBox(
        "power_up_output", g, Bytes({field::kPowerUpOutput}),
        [](const Image& image) { return IsEnableOn(image[field::kPowerUpOutput]); },
        SetPowerUpOutput));
    t.push_back(CheckBox(
        "power_receiving_output", g, Bytes({field::kPowerRecvOutput}),
        [](const Image& image) { return IsEnableOn(image[field::kPowerRecvOutput]); },
        SetPowerReceivingOutput));
    t.back().values = "true or false (output 7 then signals power and receiving)";
    t.push_back(CheckBox(
        "out_of_range_output", g, Bytes({field::kOutOfRangeOutput}),
        [](const Image& image) { return IsEnableOn(image[field::kOutOfRangeOutput]); },
        SetOutOfRangeOutput));
    t.back().values = "true or false (output 8 then signals out of range)";
}

void AddFeatures(std::vector<Def>& t) {
    const std::string g = "Features";
    const std::pair<const char*, std::size_t> numbers[] = {
        {"sequential_lock", field::kSequentialLock}, {"out_of_range_time", field::kOutOfRangeTime}};
    for (int selector = 0; selector < 2; ++selector) {
        const auto [key, offset] = numbers[selector];
        Def d{key, g,  Bytes({offset}),
              {},  {}, selector == 0 ? "seconds, 0 to 255" : "minutes, 0 to 255"};
        d.show = [offset = offset](const Image& image) -> FieldValue {
            return static_cast<std::int64_t>(image[offset]);
        };
        d.set = [selector, key = std::string(key)](
                    Image& image, std::string_view value) -> std::optional<Refusal> {
            if (value.empty()) {
                return NoValue(key);
            }
            const NumberEntry entry = EnterFeatureNumber(image, selector, value);
            if (entry.result == NumberEntry::Refused) {
                return entry.notice;
            }
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    t.push_back(Password("read_password", g, {{field::kReadPassword, field::kReadPasswordMax + 1}},
                         ReadPassword, StoreReadPassword, NumericKeys));
    t.back().values = "up to 10 digits and full stops";
}

void AddIdentity(std::vector<Def>& t) {
    const std::string g = "Identity";
    const Span model{field::kModelText, field::kModelTextSize};
    t.push_back({"model",
                 g,
                 {model},
                 [](const Image& image) -> FieldValue {
                     std::string text;
                     for (std::size_t i = 0;
                          i < field::kModelTextSize && image[field::kModelText + i]; ++i) {
                         text += static_cast<char>(image[field::kModelText + i]);
                     }
                     return Latin1ToUtf8(text);
                 },
                 {},
                 {}});
    t.push_back({"own_model",
                 g,
                 {model},
                 [](const Image& image) -> FieldValue { return IsOwnModel(image); },
                 {},
                 {}});
    const Span stamp{field::kBankStamp, kImageSize - field::kBankStamp};
    t.push_back({"stamp",
                 g,
                 {stamp},
                 [](const Image& image) -> FieldValue {
                     std::string text;
                     for (std::size_t i = field::kBankStamp; i < kImageSize; i += 2) {
                         text += (text.empty() ? "" : " ") +
                                 Hex(static_cast<unsigned>(image[i] << 8 | image[i + 1]), 4);
                     }
                     return text;
                 },
                 {},
                 {}});
    t.push_back({"stamp_matches",
                 g,
                 {stamp},
                 [](const Image& image) -> FieldValue { return HasValidStamp(image); },
                 {},
                 {}});
}

// The window's own caption for a field: its label, its check box's or group box's
// text; for what the window shows without a caption, a caption in the same style.
std::string WindowLabel(const std::string& key) {
    static const std::map<std::string, std::string, std::less<>> fixed = {
        {"band", "Range Of Freq."},
        {"frequency", "Freq."},
        {"polarity", "Polarity"},
        {"pllr", "PLLR"},
        {"plln", "PLLN"},
        {"mult", "MULT"},
        {"channel", "CHANNEL"},
        {"nibble_mask", "Nibble Mask"},
        {"serial_out_enable", "Serial Out Enable"},
        {"led_sign_output", "Serial O/P Vantorelix LED"},
        {"uart.baud", "UART Baud Rate"},
        {"uart.parity", "Parity"},
        {"uart.data_bits", "Data Bits"},
        {"uart.stop_bits", "Stop Bits"},
        {"message_delay", "Msg Time Out Delay"},
        {"fc_out_filter_disable", "Fun. Cmd. Out Filter Disable"},
        {"insert_cr_before_lf", "Insert CR Before Detected LF"},
        {"insert_lf_after_cr", "Insert LF After Detected CR"},
        {"fc_as_password", "FC as a Password"},
        {"fc_checksum", "Fun. Cmd. Checksum"},
        {"fc_enable", "Fun. Cmd. Enable"},
        {"fc_password.1", "Fun. Cmd. Password 1"},
        {"fc_password.2", "Fun. Cmd. Password 2"},
        {"pre_scaler", "Pre-Scaler of Period"},
        {"power_up_output", "Power Up Output Enable"},
        {"power_receiving_output", "Power & Receiving Output Enable"},
        {"out_of_range_output", "Out Of Range Output Enable"},
        {"sequential_lock", "Sequential Lock"},
        {"out_of_range_time", "Out Of Range Time Out"},
        {"read_password", "Read Password"},
        {"model", "Model"},
        {"own_model", "Model Is Ours"},
        {"stamp", "Bank Stamp"},
        {"stamp_matches", "Bank Stamp Matches"},
    };
    if (const auto found = fixed.find(key); found != fixed.end()) {
        return found->second;
    }
    // Numbered keys: "capcode.3.on", "pair.2", "slot.5.header", "output.4.period", ...
    const std::size_t dot = key.find('.');
    const std::string kind = key.substr(0, dot);
    const std::size_t end = key.find('.', dot + 1);
    const int n = std::stoi(key.substr(dot + 1, end - dot - 1));
    const std::string rest = end == std::string::npos ? "" : key.substr(end + 1);
    const std::string number = std::to_string(n);
    if (kind == "capcode") {
        return "Capcode #" + number + (rest == "on" ? " ON" : "");
    }
    if (kind == "pair") {
        return "Capcode #" + std::to_string(2 * n - 1) + "/#" + std::to_string(2 * n) +
               " Short/Long";
    }
    if (kind == "output") {
        return rest == "period" ? "Output " + number + " Period" : "Power Up Output " + number;
    }
    static const std::map<std::string, std::string, std::less<>> slotParts = {
        {"header", "Header Chars."},       {"trailer", "Trailer Chars."},
        {"timeout", "Timeout Chars."},     {"function_command", "Fun. Cmd."},
        {"int_fun_cmd", "Int. Fun. Cmd."},
    };
    return "Serial Output Capcode #" + number + " " + slotParts.at(rest);
}

const std::vector<Def>& Table() {
    static const std::vector<Def> table = [] {
        std::vector<Def> t;
        AddFrequency(t);
        AddCapcodes(t);
        AddSerialOutput(t);
        AddOutputFeatures(t);
        AddFeatures(t);
        AddIdentity(t);
        for (Def& d : t) {
            d.label = WindowLabel(d.key);
        }
        return t;
    }();
    return table;
}

} // namespace

std::vector<Field> ShowFields(const Image& image) {
    std::vector<Field> fields;
    for (const Def& d : Table()) {
        fields.push_back({d.key, d.label, d.group, d.show(image), static_cast<bool>(d.set)});
    }
    return fields;
}

std::string ValueText(const FieldValue& value) {
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return {}; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value);
}

std::optional<Refusal> SetField(Image& image, std::string_view key, std::string_view value) {
    const auto& table = Table();
    const auto def =
        std::find_if(table.begin(), table.end(), [key](const Def& d) { return d.key == key; });
    if (def == table.end()) {
        return Ours("unknown key '" + std::string(key) + "' (ledprog-cli set --help lists them)");
    }
    if (!def->set) {
        return Ours(std::string(key) + " is shown, not set: it follows from other fields");
    }
    // A rule that refuses stores nothing; keep the image whole regardless.
    const Image before = image;
    auto refused = def->set(image, value);
    if (refused) {
        image = before;
    }
    return refused;
}

void StoreShownPage(Image& image) {
    std::array<SlotTexts, 4> groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i] = ShowSlot(image, i);
    }
    std::array<bool, 8> pairLong{};
    for (std::size_t p = 0; p < pairLong.size(); ++p) {
        pairLong[p] = PairShowsLong(image, p);
    }
    StoreSerialOutputPage(image, 0, groups, pairLong);
}

std::vector<KeyHelp> SettableKeys() {
    std::vector<KeyHelp> keys;
    for (const Def& d : Table()) {
        if (d.set) {
            keys.push_back({d.key, d.values});
        }
    }
    return keys;
}

ImageDiff DiffImages(const Image& a, const Image& b) {
    ImageDiff diff;
    std::array<bool, kImageSize> explained{};
    for (const Def& d : Table()) {
        FieldValue va = d.show(a);
        FieldValue vb = d.show(b);
        if (va == vb) {
            continue;
        }
        diff.fields.push_back({d.key, d.label, std::move(va), std::move(vb)});
        for (const Span& span : d.spans) {
            std::fill_n(explained.begin() + static_cast<std::ptrdiff_t>(span.offset), span.length,
                        true);
        }
    }
    for (std::size_t o = 0; o < kImageSize; ++o) {
        if (a[o] == b[o] || explained[o]) {
            continue;
        }
        if (!diff.bytes.empty() && diff.bytes.back().last + 1 == o) {
            diff.bytes.back().last = o;
        } else {
            diff.bytes.push_back({o, o});
        }
    }
    return diff;
}

} // namespace led

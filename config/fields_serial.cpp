// SPDX-License-Identifier: GPL-3.0-or-later
// The "Serial output" group: the serial-output page, its UART settings, options
// and the serial-output settings of each capcode slot.
#include <algorithm>
#include <string>
#include <utility>

#include "capcode.h"
#include "fielddefs.h"
#include "serialtext.h"
#include "settings.h"

namespace led::detail {

namespace {

// The slots of a long pair's second capcode are copies of the first's: the window
// hides their group.
std::function<std::optional<std::string>(const Image&)> SlotFollows(std::size_t slot,
                                                                    std::string key) {
    // An odd slot of a Long pair follows the slot before it. For slot index 3 (keys "slot.4.…")
    // with pair 1 Long, the message names slot.3 (the 1-based name of index 2) and pair.2.
    return [slot, key](const Image& image) -> std::optional<std::string> {
        const std::size_t pair = slot / 2;
        if (slot % 2 == 1 && PairShowsLong(image, pair)) {
            return key + " follows slot." + std::to_string(slot) + " while pair." +
                   std::to_string(pair + 1) + " is Long";
        }
        return std::nullopt;
    };
}

// The settings of one capcode slot of the serial-output page, stored as the page
// store does.
SetRule SlotRule(std::size_t slot, std::string key,
                 std::function<std::optional<Refusal>(SlotTexts&, std::string_view)> change) {
    // The whole slot is read with ShowSlot, change edits one member, and StoreSlot writes the full
    // slot back. A follower is refused before anything is read. If change refuses, nothing is
    // stored.
    return [slot, follows = SlotFollows(slot, key),
            change](Image& image, std::string_view value) -> std::optional<Refusal> {
        if (auto reason = follows(image)) {
            return Ours(*reason);
        }
        SlotTexts texts = ShowSlot(image, slot);
        if (auto refused = change(texts, value)) {
            return refused;
        }
        StoreSlot(image, slot, texts);
        return std::nullopt;
    };
}

} // namespace

void AddSerialOutput(std::vector<Def>& t) {
    const std::string g = "Serial output";
    // Control flag 5 backs the serial-out box.
    t.push_back(CheckBox(
        "serial_out_enable", "Serial Out Enable", g, Bytes({field::kSerialOutEnable}),
        [](const Image& image) { return ControlFlagOn(image, 5); },
        [](Image& image, bool on) { SetControlFlag(image, 5, on); }));
    t.push_back(CheckBox(
        "led_sign_output", "Serial O/P Vantorelix LED", g, Bytes({field::kLedSignOutput}),
        [](const Image& image) { return IsEnableOn(image[field::kLedSignOutput]); },
        SetLedSignOutput));
    t.back().values = "true or false (true also sets uart.baud to 19200)";
    // Before the baud rate: a rate given with it is the one kept, as when the
    // window's selector is chosen after the box.
    t.back().rank = kRankFirst;

    {
        // Baud runs after led_sign_output, so a rate given alongside that box overrides the 19200
        // the box sets.
        Def d{"uart.baud", g, Bytes({field::kBaudCode}), {}, {}, Join(kBaudItems)};
        d.label = "UART Baud Rate";
        d.rank = kRankAfter;
        d.canonical = ItemText(kBaudItems);
        d.show = [](const Image& image) -> FieldValue {
            // A code byte that BaudIndex cannot map is shown through Unknown rather than refused.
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
        d.label = "Parity";
        d.canonical = ItemText(kParityItems);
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
    auto bits = [&t, &g](const char* key, const char* label, std::size_t offset,
                         const std::array<std::string_view, 2>& items, unsigned first,
                         void (*put)(Image&, std::uint8_t)) {
        // The stored byte is first + item index. Stop bits start at 1 and data bits at 7, so
        // data-bits item 1 stores 8.
        Def d{key, g, Bytes({offset}), {}, {}, Join(items)};
        d.label = label;
        d.canonical = ItemText(items);
        d.show = [offset, items, first](const Image& image) -> FieldValue {
            const unsigned v = image[offset];
            // The v >= first test comes before the unsigned subtraction, so it cannot wrap. With
            // data bits, for example, byte 8 shows items[1], while 6 or 9 shows Unknown.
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
    bits("uart.stop_bits", "Stop Bits", field::kStopBits, kStopBitsItems, 1, SetStopBits);
    bits("uart.data_bits", "Data Bits", field::kDataBits, kDataBitsItems, 7, SetDataBits);
    {
        // The delay spans an active byte and a two-byte value. MessageDelay and EnterMessageDelay
        // handle how the two relate.
        Def d{"message_delay",
              g,
              {{field::kMsgTimeoutActive, 1}, {field::kMsgTimeoutDelay, 2}},
              {},
              {},
              "seconds, 0 to " + std::to_string(kMaxMessageDelay)};
        d.label = "Msg Time Out Delay";
        d.type = ValueType::Integer;
        d.show = [](const Image& image) -> FieldValue {
            return static_cast<std::int64_t>(MessageDelay(image));
        };
        d.set = [](Image& image, std::string_view value) -> std::optional<Refusal> {
            if (value.empty()) {
                return NoValue("message_delay");
            }
            // As with the feature numbers, only a Refused entry becomes a refusal; any other
            // result counts as success.
            const NumberEntry entry = EnterMessageDelay(image, value);
            if (entry.result == NumberEntry::Refused) {
                return entry.notice;
            }
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    struct Flag {
        const char* key;
        const char* label;
        unsigned k;
    };
    // Control flags 2, 3 and 4 back these three boxes.
    const Flag flags[] = {{"fc_out_filter_disable", "Fun. Cmd. Out Filter Disable", 2},
                          {"insert_cr_before_lf", "Insert CR Before Detected LF", 3},
                          {"insert_lf_after_cr", "Insert LF After Detected CR", 4}};
    for (const auto& [key, label, k] : flags) {
        t.push_back(CheckBox(
            key, label, g, Bytes({field::ControlFlag(k)}),
            [k = k](const Image& image) { return ControlFlagOn(image, k); },
            [k = k](Image& image, bool on) { SetControlFlag(image, k, on); }));
    }
    t.push_back(CheckBox(
        "fc_as_password", "FC as a Password", g, Bytes({field::kFunCmdAsPassword}),
        [](const Image& image) { return IsEnableOn(image[field::kFunCmdAsPassword]); },
        SetFunCmdAsPassword));

    for (std::size_t s = 0; s < field::kSlotCount; ++s) {
        const std::string prefix = "slot." + std::to_string(s + 1) + ".";
        // As the page's group for the slot and its field's label name it.
        const std::string caption = "Serial Output Capcode #" + std::to_string(s + 1) + " ";
        struct Str {
            const char* name;
            const char* label;
            std::size_t length;
            std::size_t bytes;
            std::string SlotTexts::*member;
        };
        // Each string has a length byte and an area of kSerialStringMax bytes. The member pointer
        // lets one set of lambdas read and write header, trailer or timeout.
        const Str strings[] = {
            {"header", "Header Chars.", field::HeaderLength(s), field::HeaderByte(s),
             &SlotTexts::header},
            {"trailer", "Trailer Chars.", field::TrailerLength(s), field::TrailerByte(s),
             &SlotTexts::trailer},
            {"timeout", "Timeout Chars.", field::TimeoutLength(s), field::TimeoutByte(s),
             &SlotTexts::timeout},
        };
        for (const Str& str : strings) {
            const std::string key = prefix + str.name;
            Def d{key,
                  g,
                  {{str.length, 1}, {str.bytes, field::kSerialStringMax}},
                  {},
                  {},
                  "up to " + std::to_string(kSerialEntries) +
                      " hexadecimal bytes such as 0D;0A (empty for none)"};
            d.label = caption + str.label;
            // The value comes from the same ShowSlot view that SlotRule edits and stores.
            d.show = [s, member = str.member](const Image& image) -> FieldValue {
                return ShowSlot(image, s).*member;
            };
            d.follows = SlotFollows(s, key);
            // Only text the field could hold reads as a value: "100" is not read as
            // the empty list it would parse to, nor 31 entries as the first 30.
            d.canonical = [key](std::string_view text) -> std::optional<FieldValue> {
                // A refusal from CheckEntries means the text is not a value, so canonical yields
                // nothing. Otherwise the entries are parsed and reformatted.
                if (CheckEntries(key, text, kSerialEntries)) {
                    return std::nullopt;
                }
                const auto bytes = ParseSerialEntries(text);
                return FormatSerialEntries(bytes.data(), bytes.size());
            };
            // The length and as many bytes as it gives; the others are not shown.
            d.shownSpans = [length = str.length, bytes = str.bytes](const Image& image) {
                // The length byte is clamped to kSerialStringMax, so a larger stored count never
                // reaches past the string's area.
                return std::vector<Span>{
                    {length, 1},
                    {bytes, std::min<std::size_t>(image[length], field::kSerialStringMax)}};
            };
            d.set =
                SlotRule(s, key,
                         [key, member = str.member](
                             SlotTexts& texts, std::string_view value) -> std::optional<Refusal> {
                             if (auto refused = CheckEntries(key, value, kSerialEntries)) {
                                 return refused;
                             }
                             // The text is stored uppercased, so hex letters match the shown form.
                             texts.*member = Upper(value);
                             return std::nullopt;
                         });
            t.push_back(std::move(d));
        }
        {
            const std::string key = prefix + "function_command";
            // The function command is a fixed block of kFunCmdSize bytes with no length byte, so
            // its whole span counts as shown.
            Def d{key,
                  g,
                  {{field::FunCmdChars(s), field::kFunCmdSize}},
                  {},
                  {},
                  std::to_string(kFunCmdEntries) +
                      " hexadecimal bytes such as 77;10;00;00 (blank entries are 00)"};
            d.label = caption + "Fun. Cmd.";
            d.show = [s](const Image& image) -> FieldValue {
                return ShowSlot(image, s).functionCommand;
            };
            d.follows = SlotFollows(s, key);
            d.canonical = [key](std::string_view text) -> std::optional<FieldValue> {
                if (CheckEntries(key, text, kFunCmdEntries)) {
                    return std::nullopt;
                }
                // Parsing with an empty second argument yields the bytes written, which are then
                // reformatted like the other entry lists.
                const auto bytes = ParseFunctionCommand(text, {});
                return FormatSerialEntries(bytes.data(), bytes.size());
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
            // The per-slot flag is parsed as true or false. Anything else is refused with
            // NotOnOrOff before the slot is touched.
            Def d{key, g, Bytes({field::IntFunCmdFlag(s)}), {}, {}, "true or false"};
            d.label = caption + "Int. Fun. Cmd.";
            d.type = ValueType::Boolean;
            d.follows = SlotFollows(s, key);
            d.show = [s](const Image& image) -> FieldValue { return ShowSlot(image, s).intFunCmd; };
            d.set = SlotRule(
                s, key, [](SlotTexts& texts, std::string_view value) -> std::optional<Refusal> {
                    const auto on = ParseBool(value);
                    if (!on) {
                        return NotOnOrOff(value);
                    }
                    texts.intFunCmd = *on;
                    return std::nullopt;
                });
            t.push_back(std::move(d));
        }
    }
}

} // namespace led::detail

// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

#include "capcode.h"
#include "fieldtable.h"
#include "serialtext.h"
#include "settings.h"
#include "synth.h"

namespace led {

namespace {

using namespace detail;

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

Refusal NotOnOrOff(std::string_view value) {
    return Ours("'" + std::string(value) + "' is not on or off (true/false, on/off, yes/no)");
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

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A decimal number in its shortest form: no leading zeros, no trailing zeros after
// the point ("024.50" is "24.5", ".5" is "0.5").
std::optional<std::string> ShortestDecimal(std::string_view text) {
    const std::size_t point = text.find('.');
    std::string whole(text.substr(0, point));
    std::string fraction(point == std::string_view::npos ? "" : text.substr(point + 1));
    const auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(whole) || !digits(fraction) || whole.size() + fraction.size() == 0) {
        return std::nullopt;
    }
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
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

// A hexadecimal number as the Admin Mode panel shows it: upper case, at least
// `digits` digits.
Canonical HexText(int digits) {
    return [digits](std::string_view text) -> std::optional<FieldValue> {
        unsigned long value = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
            value > 0xFFFFFFFFul) {
            return std::nullopt;
        }
        return Hex(static_cast<unsigned>(value), digits);
    };
}

// The bytes a text of at most `max` characters occupies from `at`: up to and with
// its zero byte, or all `max` when none is zero.
std::size_t TextBytes(const Image& image, std::size_t at, std::size_t max) {
    for (std::size_t i = 0; i < max; ++i) {
        if (image[at + i] == 0) {
            return i + 1;
        }
    }
    return max;
}

// "XXXX XXXX XXXX": the three words of a bank stamp.
std::optional<std::array<unsigned, 3>> ParseStamp(std::string_view text) {
    std::array<unsigned, 3> words{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        unsigned value = 0;
        const auto [stop, error] = std::from_chars(text.data() + at, text.data() + end, value, 16);
        if (count == words.size() || end - at > 4 || error != std::errc{} ||
            stop != text.data() + end) {
            return std::nullopt;
        }
        words[count++] = value;
        at = end;
    }
    if (count != words.size()) {
        return std::nullopt;
    }
    return words;
}

// Bytes at an offset, as other_bytes lists them.
struct ByteRun {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// "0x0E0: 31 32; 0x400: A5" (empty for none).
std::string FormatByteRuns(const std::vector<ByteRun>& runs) {
    std::string text;
    for (const ByteRun& run : runs) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%03zX:", run.offset);
        text += (text.empty() ? "" : "; ") + std::string(offset);
        for (const std::uint8_t b : run.bytes) {
            text += " " + Hex(b, 2);
        }
    }
    return text;
}

std::optional<std::vector<ByteRun>> ParseByteRuns(std::string_view text) {
    std::vector<ByteRun> runs;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find(';', from), text.size());
        std::string_view piece = text.substr(from, end - from);
        from = end + 1;
        while (!piece.empty() && piece.front() == ' ') {
            piece.remove_prefix(1);
        }
        if (piece.empty()) {
            continue;
        }
        const std::size_t colon = piece.find(':');
        std::string_view where = piece.substr(0, colon);
        while (!where.empty() && where.back() == ' ') {
            where.remove_suffix(1);
        }
        if (colon == std::string_view::npos || where.size() < 3 ||
            (where.substr(0, 2) != "0x" && where.substr(0, 2) != "0X")) {
            return std::nullopt;
        }
        ByteRun run;
        const auto [stop, error] =
            std::from_chars(where.data() + 2, where.data() + where.size(), run.offset, 16);
        if (error != std::errc{} || stop != where.data() + where.size()) {
            return std::nullopt;
        }
        std::string_view bytes = piece.substr(colon + 1);
        while (!bytes.empty()) {
            if (bytes.front() == ' ') {
                bytes.remove_prefix(1);
                continue;
            }
            const std::size_t next = std::min(bytes.find(' '), bytes.size());
            unsigned value = 0;
            const auto [last, bad] = std::from_chars(bytes.data(), bytes.data() + next, value, 16);
            if (next > 2 || bad != std::errc{} || last != bytes.data() + next) {
                return std::nullopt;
            }
            run.bytes.push_back(static_cast<std::uint8_t>(value));
            bytes.remove_prefix(next);
        }
        if (run.bytes.empty() || run.offset >= kImageSize ||
            run.bytes.size() > kImageSize - run.offset) {
            return std::nullopt;
        }
        runs.push_back(std::move(run));
        if (end == text.size()) {
            break;
        }
    }
    return runs;
}

// The bytes of `image` that its shown values, set on the start configuration, do
// not give (defined with SetFields below).
std::string OtherBytesText(const Image& image);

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
    d.type = ValueType::Boolean;
    d.show = [get](const Image& image) -> FieldValue { return get(image); };
    d.set = [get, put](Image& image, std::string_view value) -> std::optional<Refusal> {
        const auto on = ParseBool(value);
        if (!on) {
            return NotOnOrOff(value);
        }
        if (*on != get(image)) {
            put(image, *on);
        }
        return std::nullopt;
    };
    // The box clicked into the state it shows: the byte as the rule stores it.
    d.again = [get, put](Image& image) -> std::optional<Refusal> {
        put(image, get(image));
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
        d.rank = kRankBand;
        // Choosing the band again would put its default frequency back.
        d.keepWhenShown = true;
        d.canonical = [captions](std::string_view text) -> std::optional<FieldValue> {
            if (const auto band = ParseItem(text, captions)) {
                return std::string(captions[*band]);
            }
            if (text.size() == 1 && text[0] >= '0' && text[0] <= '4') {
                return std::string(captions[static_cast<std::size_t>(text[0] - '0')]);
            }
            return std::nullopt;
        };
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
        d.type = ValueType::Integer;
        d.nullable = true;
        d.nothing = "only a PLLR that gives no channel step shows no frequency";
        d.rank = kRankFrequency;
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
        d.canonical = ItemText(kPolarityItems);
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
    {
        Def d{"pllr", g, {{field::kPllr, 3}}, {}, {}, "hexadecimal, as the Admin Mode panel"};
        d.show = [](const Image& image) -> FieldValue {
            return ShowSynthesizer(image, BandMult(image)).pllr;
        };
        d.canonical = HexText(6);
        t.push_back(std::move(d));
    }
    {
        Def d{"plln", g, {{field::kPlln, 4}}, {}, {}, "hexadecimal, as the Admin Mode panel"};
        d.show = [](const Image& image) -> FieldValue {
            return ShowSynthesizer(image, BandMult(image)).plln;
        };
        d.canonical = HexText(8);
        t.push_back(std::move(d));
    }
    {
        Def d{"mult", g, Bytes({field::kBandIndex}), {}, {}, "the band's multiplier"};
        d.type = ValueType::Integer;
        d.show = [](const Image& image) -> FieldValue {
            return static_cast<std::int64_t>(BandMult(image));
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"channel", g, {{field::kBandIndex, 4}}, {}, {}, "the channel step, as 12.5KHz"};
        d.nullable = true;
        d.nothing = "only a PLLR that gives no channel step shows no channel";
        d.show = [](const Image& image) -> FieldValue {
            const SynthesizerView view = ShowSynthesizer(image, BandMult(image));
            if (view.channel.empty()) {
                return nullptr;
            }
            return view.channel;
        };
        t.push_back(std::move(d));
    }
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
        auto follows = [i, pair, key](const Image& image) -> std::optional<std::string> {
            if (i % 2 == 1 && PairShowsLong(image, pair)) {
                return key + " is the second half of the long capcode " + CapcodeKey(i - 1) +
                       " while pair." + std::to_string(pair + 1) + " is Long";
            }
            return std::nullopt;
        };
        auto secondOfLong = [follows](const Image& image) -> std::optional<Refusal> {
            if (auto reason = follows(image)) {
                return Ours(*reason);
            }
            return std::nullopt;
        };
        Def d{
            key, g,  RecordSpans(i, i % 2 == 0),
            {},  {}, "0 to 2031614, or 2101249 to 4291000000 in the first capcode of a Long pair"};
        d.nullable = true;
        d.nothing = "only the second capcode of a Long pair shows no number";
        d.follows = follows;
        d.rank = kRankCapcode;
        d.canonical = [](std::string_view text) -> std::optional<FieldValue> {
            const auto number = CapcodeNumber(text);
            if (!number) {
                return std::nullopt;
            }
            char shown[24];
            const bool isLong = EncodeCapcode(*number).kind == CapcodeEncoding::Long;
            std::snprintf(shown, sizeof shown, isLong ? "%010llu" : "%07llu",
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
        on.follows = follows;
        on.rank = kRankCapcodeOn;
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
              "Short or Long (pair N is capcodes 2N-1 and 2N)"};
        d.rank = kRankPair;
        // Choosing it again would store the pair's capcodes again and copy its outputs.
        d.keepWhenShown = true;
        d.canonical = ItemText(kShortLong);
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
    Def d{"nibble_mask", g, mask, {}, {}, "hexadecimal, from the capcodes that are on"};
    d.show = [](const Image& image) -> FieldValue {
        return Hex(static_cast<unsigned>(ReadBigEndian(image, field::kNibbleMask, 2)), 4);
    };
    d.canonical = HexText(4);
    t.push_back(std::move(d));
}

// The slots of a long pair's second capcode are copies of the first's: the window
// hides their group.
std::function<std::optional<std::string>(const Image&)> SlotFollows(std::size_t slot,
                                                                    std::string key) {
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
    // Before the baud rate: a rate given with it is the one kept, as when the
    // window's selector is chosen after the box.
    t.back().rank = kRankFirst;

    {
        Def d{"uart.baud", g, Bytes({field::kBaudCode}), {}, {}, Join(kBaudItems)};
        d.rank = kRankAfter;
        d.canonical = ItemText(kBaudItems);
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
    auto bits = [&t, &g](const char* key, std::size_t offset,
                         const std::array<std::string_view, 2>& items, unsigned first,
                         void (*put)(Image&, std::uint8_t)) {
        Def d{key, g, Bytes({offset}), {}, {}, Join(items)};
        d.canonical = ItemText(items);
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
        d.type = ValueType::Integer;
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
            d.follows = SlotFollows(s, key);
            // Only text the field could hold reads as a value: "100" is not read as
            // the empty list it would parse to, nor 31 entries as the first 30.
            d.canonical = [key](std::string_view text) -> std::optional<FieldValue> {
                if (CheckEntries(key, text, kSerialEntries)) {
                    return std::nullopt;
                }
                const auto bytes = ParseSerialEntries(text);
                return FormatSerialEntries(bytes.data(), bytes.size());
            };
            // The length and as many bytes as it gives; the others are not shown.
            d.shownSpans = [length = str.length, bytes = str.bytes](const Image& image) {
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
            d.follows = SlotFollows(s, key);
            d.canonical = [key](std::string_view text) -> std::optional<FieldValue> {
                if (CheckEntries(key, text, kFunCmdEntries)) {
                    return std::nullopt;
                }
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
            Def d{key, g, Bytes({field::IntFunCmdFlag(s)}), {}, {}, "true or false"};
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

// Function-command passwords: any characters one can type, at most the field's 10.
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
        // Tab, Return and the like move the focus or end the entry in the window.
        const auto control = [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || (u >= 0x7F && u < 0xA0);
        };
        if (std::any_of(text->begin(), text->end(), control)) {
            return Ours(key + ": control characters cannot be typed into the window's field");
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
        // The length and the characters it counts, up to a zero byte.
        t.back().shownSpans = [at](const Image& image) {
            const std::size_t count = std::min<std::size_t>(image[at], field::kPasswordMax);
            return std::vector<Span>{{at, 1}, {at + 1, TextBytes(image, at + 1, count)}};
        };
    }
    for (std::size_t j = 0; j < field::kOutputCount; ++j) {
        const std::string key = "output." + std::to_string(j + 1) + ".period";
        Def d{key, g,  Bytes({field::kPulsePeriods + j, field::kPreScaler}),
              {},  {}, "seconds, up to 255 units of pre_scaler"};
        d.rank = kRankAfter;
        // Stored in whole units of the pre-scaler.
        d.rounds = true;
        d.canonical = [](std::string_view text) -> std::optional<FieldValue> {
            if (auto shortest = ShortestDecimal(text)) {
                return *shortest;
            }
            return std::nullopt;
        };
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
        d.rank = kRankFirst;
        d.canonical = [](std::string_view text) -> std::optional<FieldValue> {
            auto item = ParseItem(text, kPreScalerItems);
            if (!item) {
                item = ParseItem(std::string(text) + " sec", kPreScalerItems);
            }
            if (!item) {
                return std::nullopt;
            }
            return std::string(kPreScalerItems[*item]);
        };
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
        d.type = ValueType::Integer;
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
    t.back().shownSpans = [](const Image& image) {
        return std::vector<Span>{{field::kReadPassword,
                                  TextBytes(image, field::kReadPassword, field::kReadPasswordMax)}};
    };
}

void AddIdentity(std::vector<Def>& t) {
    const std::string g = "Identity";
    const Span model{field::kModelText, field::kModelTextSize};
    {
        Def d{"model", g, {model}, {}, {}, "this model's text: SIGN, two blanks, V02.40"};
        d.show = [](const Image& image) -> FieldValue {
            std::string text;
            for (std::size_t i = 0; i < field::kModelTextSize && image[field::kModelText + i];
                 ++i) {
                text += static_cast<char>(image[field::kModelText + i]);
            }
            return Latin1ToUtf8(text);
        };
        d.shownSpans = [](const Image& image) {
            return std::vector<Span>{
                {field::kModelText, TextBytes(image, field::kModelText, field::kModelTextSize)}};
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"own_model", g, {model}, {}, {}, "true for this model's tables"};
        d.type = ValueType::Boolean;
        d.show = [](const Image& image) -> FieldValue { return IsOwnModel(image); };
        t.push_back(std::move(d));
    }
    const Span stamp{field::kBankStamp, kImageSize - field::kBankStamp};
    {
        // Write stamps what it sends; the file keeps the stamp it was saved with.
        Def d{"stamp", g, {stamp}, {}, {}, "three groups of 4 hexadecimal digits"};
        d.rank = kRankStamp;
        d.show = [](const Image& image) -> FieldValue {
            std::string text;
            for (std::size_t i = field::kBankStamp; i < kImageSize; i += 2) {
                text += (text.empty() ? "" : " ") +
                        Hex(static_cast<unsigned>(image[i] << 8 | image[i + 1]), 4);
            }
            return text;
        };
        d.canonical = [](std::string_view text) -> std::optional<FieldValue> {
            const auto words = ParseStamp(text);
            if (!words) {
                return std::nullopt;
            }
            std::string shown;
            for (const unsigned w : *words) {
                shown += (shown.empty() ? "" : " ") + Hex(w, 4);
            }
            return shown;
        };
        d.set = [](Image& image, std::string_view value) -> std::optional<Refusal> {
            const auto words = ParseStamp(value);
            if (!words) {
                return Ours("'" + std::string(value) +
                            "' is no bank stamp (three groups of 4 hexadecimal digits)");
            }
            for (std::size_t k = 0; k < words->size(); ++k) {
                WriteBigEndian(image, field::kBankStamp + 2 * k, 2, (*words)[k]);
            }
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"stamp_matches", g, {stamp}, {}, {}, "true when the stamp matches the data"};
        d.type = ValueType::Boolean;
        d.show = [](const Image& image) -> FieldValue { return HasValidStamp(image); };
        t.push_back(std::move(d));
    }
    {
        Def d{"other_bytes",
              "Other bytes",
              {},
              {},
              {},
              "the bytes no other key shows that differ from the start configuration, as "
              "0x0E0: 31 32; 0x400: A5 (empty for none); setting it makes every such byte so"};
        d.rank = kRankOtherBytes;
        d.inDiff = false;
        d.show = [](const Image& image) -> FieldValue { return OtherBytesText(image); };
        d.canonical = [](std::string_view text) -> std::optional<FieldValue> {
            const auto runs = ParseByteRuns(text);
            if (!runs) {
                return std::nullopt;
            }
            return FormatByteRuns(*runs);
        };
        // Applied by SetFields itself, after every other key.
        d.set = [](Image&, std::string_view) -> std::optional<Refusal> { return std::nullopt; };
        t.push_back(std::move(d));
    }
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
        {"other_bytes", "Other Bytes"},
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

} // namespace

namespace detail {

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

const Def* FindDef(std::string_view key) {
    for (const Def& d : Table()) {
        if (d.key == key) {
            return &d;
        }
    }
    return nullptr;
}

std::string Said(const FieldValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        return "nothing";
    }
    if (std::holds_alternative<std::string>(value)) {
        return "\"" + std::get<std::string>(value) + "\"";
    }
    return ValueText(value);
}

std::optional<FieldValue> Wanted(const Def& def, std::string_view text) {
    if (def.nullable && (text.empty() || text == "null")) {
        return FieldValue(nullptr);
    }
    if (def.canonical) {
        return def.canonical(text);
    }
    switch (def.type) {
    case ValueType::Boolean:
        if (const auto on = ParseBool(text)) {
            return FieldValue(*on);
        }
        return std::nullopt;
    case ValueType::Integer:
        if (const auto number = ParseInteger(text)) {
            return FieldValue(*number);
        }
        return std::nullopt;
    case ValueType::String:
        break;
    }
    return FieldValue(std::string(text));
}

std::optional<Refusal> ApplyValue(Image& image, const Def& def, std::string_view text,
                                  const std::optional<FieldValue>& wanted) {
    const bool shown = wanted && *wanted == def.show(image);
    if (shown && def.keepWhenShown) {
        return std::nullopt;
    }
    Image work = image;
    if (auto refused = def.set(work, text)) {
        // A value shown that no rule can store (an unknown code) stays as it is.
        if (shown) {
            return std::nullopt;
        }
        return refused;
    }
    image = work;
    return std::nullopt;
}

} // namespace detail

namespace {

using Values = std::map<std::string, FieldValue, std::less<>>;

// The keys set stores itself, in the order they are applied.
const std::vector<const Def*>& SettableInOrder() {
    static const std::vector<const Def*> order = [] {
        std::vector<const Def*> defs;
        for (const Def& d : Table()) {
            if (d.set && d.rank != kRankOtherBytes) {
                defs.push_back(&d);
            }
        }
        std::stable_sort(defs.begin(), defs.end(),
                         [](const Def* a, const Def* b) { return a->rank < b->rank; });
        return defs;
    }();
    return order;
}

Values ShownValues(const Image& image) {
    Values values;
    for (const Def* d : SettableInOrder()) {
        values.emplace(d->key, d->show(image));
    }
    return values;
}

// The start configuration with the values stored as set stores them; a value the
// rules refuse (an unknown code) is left out.
Image Reconstruct(const Values& values) {
    Image image = StartImage();
    for (const Def* d : SettableInOrder()) {
        const auto value = values.find(d->key);
        if (value == values.end() || std::holds_alternative<std::nullptr_t>(value->second) ||
            (d->follows && d->follows(image))) {
            continue;
        }
        const std::string text = ValueText(value->second);
        (void)ApplyValue(image, *d, text, Wanted(*d, text));
    }
    StoreShownPage(image);
    return image;
}

std::vector<ByteRun> DifferingRuns(const Image& image, const Image& base) {
    std::vector<ByteRun> runs;
    for (std::size_t o = 0; o < kImageSize; ++o) {
        if (image[o] == base[o]) {
            continue;
        }
        if (runs.empty() || runs.back().offset + runs.back().bytes.size() != o) {
            runs.push_back({o, {}});
        }
        runs.back().bytes.push_back(image[o]);
    }
    return runs;
}

std::string OtherBytesText(const Image& image) {
    return FormatByteRuns(DifferingRuns(image, Reconstruct(ShownValues(image))));
}

std::string Article(ValueType type, bool nullable) {
    std::string text;
    switch (type) {
    case ValueType::Boolean:
        text = "a boolean";
        break;
    case ValueType::Integer:
        text = "an integer";
        break;
    case ValueType::String:
        text = "a string";
        break;
    }
    return nullable ? text + " or null" : text;
}

std::string Article(const FieldValue& value) {
    struct Visitor {
        const char* operator()(std::nullptr_t) const { return "null"; }
        const char* operator()(bool) const { return "a boolean"; }
        const char* operator()(std::int64_t) const { return "an integer"; }
        const char* operator()(const std::string&) const { return "a string"; }
    };
    return std::visit(Visitor{}, value);
}

bool TypeFits(const Def& def, const FieldValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        return def.nullable;
    }
    if (std::holds_alternative<bool>(value)) {
        return def.type == ValueType::Boolean;
    }
    if (std::holds_alternative<std::int64_t>(value)) {
        return def.type == ValueType::Integer;
    }
    return def.type == ValueType::String;
}

struct Request {
    const Def* def = nullptr;
    std::string text; // for the rule
    // What the field shows once the value is stored as given; nothing when the text
    // cannot be read.
    std::optional<FieldValue> wanted;
    std::string given; // "key=value", for messages
    bool deferred = false;
    std::optional<Refusal> refusal; // kept for the end while other_bytes may still change it
};

// Why a value given for a field was not kept, beyond what it became.
std::string NotKeptHint(const Def& def, const Image& image) {
    if (def.key.rfind("pair.", 0) == 0) {
        const std::size_t pair = static_cast<std::size_t>(std::stoi(def.key.substr(5))) - 1;
        const std::string capcode = CapcodeKey(2 * pair);
        return ": the window shows the pair Long while " + capcode + " holds a long number (" +
               ValueText(FindDef(capcode)->show(image)) + "); give " + capcode +
               " a short number in the same call";
    }
    return {};
}

} // namespace

std::string TypeName(ValueType type, bool nullable) {
    std::string text = Article(type, false);
    text.erase(0, text.find(' ') + 1);
    return nullable ? text + " or null" : text;
}

std::vector<Field> ShowFields(const Image& image) {
    std::vector<Field> fields;
    for (const Def& d : Table()) {
        fields.push_back(
            {d.key, d.label, d.group, d.show(image), static_cast<bool>(d.set), d.type, d.nullable});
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
    return SetFields(image, {{std::string(key), std::string(value)}}).refusal;
}

SetResult SetFields(Image& image, const std::vector<Assignment>& assignments) {
    SetResult result;
    const Image before = image;
    const auto refuse = [&](Refusal refusal, const std::string& given) {
        image = before;
        result.refusal = std::move(refusal);
        result.refused = given;
        result.notes.clear();
        return result;
    };

    std::vector<Request> requests;
    for (const Assignment& a : assignments) {
        const Def* d = FindDef(a.key);
        Request r;
        r.def = d;
        r.text = ValueText(a.value);
        r.given = a.key + "=" +
                  (a.typed && std::holds_alternative<std::nullptr_t>(a.value) ? "null" : r.text);
        if (d == nullptr) {
            return refuse(Ours("unknown key '" + a.key + "' (ledprog-cli set --help lists them)"),
                          r.given);
        }
        if (!a.typed) {
            r.wanted = Wanted(*d, r.text);
        } else if (!TypeFits(*d, a.value)) {
            return refuse(Ours(a.key + " takes " + Article(d->type, d->nullable) + ", not " +
                               Article(a.value)),
                          r.given);
        } else if (std::holds_alternative<std::string>(a.value)) {
            r.wanted = Wanted(*d, r.text);
        } else {
            r.wanted = a.value;
        }
        const auto same = std::find_if(requests.begin(), requests.end(),
                                       [&](const Request& other) { return other.def == d; });
        if (same != requests.end()) {
            if (same->wanted && r.wanted && *same->wanted == *r.wanted) {
                continue;
            }
            return refuse(Ours(a.key + " is given twice, as " + same->given + " and as " + r.given),
                          r.given);
        }
        requests.push_back(std::move(r));
    }
    std::stable_sort(requests.begin(), requests.end(),
                     [](const Request& a, const Request& b) { return a.def->rank < b.def->rank; });

    const auto otherBytes = std::find_if(requests.begin(), requests.end(), [](const Request& r) {
        return r.def->rank == kRankOtherBytes;
    });
    const bool wholeTable = otherBytes != requests.end();
    for (Request& r : requests) {
        const Def& d = *r.def;
        if (!d.set || d.rank == kRankOtherBytes) {
            continue; // what follows from the others is compared at the end
        }
        if ((r.wanted && std::holds_alternative<std::nullptr_t>(*r.wanted)) ||
            (d.follows && d.follows(image))) {
            r.deferred = true;
            continue;
        }
        if (auto refused = ApplyValue(image, d, r.text, r.wanted)) {
            if (!wholeTable) {
                return refuse(*refused, r.given);
            }
            // The bytes still to come may make the field show this value.
            r.deferred = true;
            r.refusal = std::move(refused);
        }
    }

    if (wholeTable) {
        const auto runs = ParseByteRuns(otherBytes->text);
        if (!runs) {
            return refuse(Ours("'" + otherBytes->text +
                               "' is not a list of bytes such as 0x0E0: 31 32; 0x400: A5"),
                          otherBytes->given);
        }
        Values values = ShownValues(image);
        // The values as given, also those refused so far: the table they came from
        // was made of the same.
        for (const Request& r : requests) {
            if (values.contains(r.def->key)) {
                values[r.def->key] = r.wanted ? *r.wanted : FieldValue(r.text);
            }
        }
        image = Reconstruct(values);
        for (const ByteRun& run : *runs) {
            std::copy(run.bytes.begin(), run.bytes.end(),
                      image.begin() + static_cast<std::ptrdiff_t>(run.offset));
        }
    } else if (image != before) {
        // What the window does before it saves: the shown page stored back and each
        // long pair's second slot a copy of the first.
        StoreShownPage(image);
    }

    for (const Request& r : requests) {
        const Def& d = *r.def;
        const FieldValue now = d.show(image);
        if (!r.wanted || *r.wanted == now) {
            continue;
        }
        if (r.refusal) {
            return refuse(*r.refusal, r.given);
        }
        // The value as given, in the form the field shows its own.
        const FieldValue asked = std::holds_alternative<std::nullptr_t>(*r.wanted)
                                     ? FieldValue(nullptr)
                                 : d.type == ValueType::String ? FieldValue(r.text)
                                                               : *r.wanted;
        const std::string is = ": it shows " + Said(now) + ", not " + Said(asked);
        if (!d.set) {
            return refuse(Ours(d.key + " follows from the other fields" + is), r.given);
        }
        if (std::holds_alternative<std::nullptr_t>(*r.wanted)) {
            return refuse(Ours(d.key + " shows " + Said(now) + ": " + d.nothing), r.given);
        }
        if (r.deferred) {
            const auto reason = d.follows ? d.follows(image) : std::nullopt;
            return refuse(Ours(reason.value_or(d.key + " follows from the other fields") + is),
                          r.given);
        }
        if (d.rounds) {
            result.notes.push_back(r.given + " is stored as " + Said(now));
            continue;
        }
        return refuse(Ours(r.given + " is not kept: the window's rules make it " + Said(now) +
                           NotKeptHint(d, image)),
                      r.given);
    }

    if (!wholeTable) {
        for (const Def* d : SettableInOrder()) {
            const bool given = std::any_of(requests.begin(), requests.end(),
                                           [d](const Request& r) { return r.def == d; });
            if (given) {
                continue;
            }
            // A field that now follows another (the second of a long pair) is a copy,
            // not a change of its own.
            if (d->follows && d->follows(image)) {
                continue;
            }
            const FieldValue was = d->show(before);
            const FieldValue now = d->show(image);
            if (was != now) {
                result.notes.push_back(d->key + " changes too: " + Said(was) + " -> " + Said(now));
            }
        }
    }
    return result;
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
            keys.push_back({d.key, d.values, TypeName(d.type, d.nullable)});
        }
    }
    return keys;
}

std::vector<KeyHelp> DerivedKeys() {
    std::vector<KeyHelp> keys;
    for (const Def& d : Table()) {
        if (!d.set) {
            keys.push_back({d.key, d.values, TypeName(d.type, d.nullable)});
        }
    }
    return keys;
}

ImageDiff DiffImages(const Image& a, const Image& b) {
    ImageDiff diff;
    std::array<bool, kImageSize> explained{};
    for (const Def& d : Table()) {
        if (!d.inDiff) {
            continue;
        }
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

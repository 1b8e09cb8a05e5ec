// SPDX-License-Identifier: GPL-3.0-or-later
// The texts, parsers and messages the field table's rules are made of, and the
// common kinds of control its groups use.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "fielddefs.h"
#include "serialtext.h"
#include "settings.h"

namespace led::detail {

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

Refusal NotOnOrOff(std::string_view value) {
    return Ours("'" + std::string(value) + "' is not on or off (true/false, on/off, yes/no)");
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
Def CheckBox(std::string key, std::string label, std::string group, std::vector<Span> spans,
             std::function<bool(const Image&)> get, std::function<void(Image&, bool)> put) {
    Def d{std::move(key), std::move(group), std::move(spans), {}, {}, "true or false"};
    d.label = std::move(label);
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

// Function-command passwords: any characters one can type, at most the field's 10.
Def Password(std::string key, std::string label, std::string group, std::vector<Span> spans,
             std::size_t max, std::function<std::string(const Image&)> get,
             std::function<void(Image&, std::string_view)> put,
             const std::function<std::optional<Refusal>(std::string_view)>& keys) {
    Def d{key,
          std::move(group),
          std::move(spans),
          {},
          {},
          "up to " + std::to_string(max) + " characters"};
    d.label = std::move(label);
    d.show = [get](const Image& image) -> FieldValue { return Latin1ToUtf8(get(image)); };
    d.set = [key, max, put, keys](Image& image, std::string_view value) -> std::optional<Refusal> {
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
        if (text->size() > max) {
            return Ours(key + " holds at most " + std::to_string(max) + " characters");
        }
        put(image, *text);
        return std::nullopt;
    };
    return d;
}

} // namespace led::detail

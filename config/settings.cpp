// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace led {

// A leading '+' is removed here because from_chars rejects it, and "+-5" is refused so a number
// cannot carry two signs; a single '-' is left for from_chars to read. For example, "+42" gives 42
// and "-7" gives -7.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty is tested after the call because a lone "+" only becomes empty here. Trailing
    // characters ("12a") and values beyond 32 bits (from_chars reports out of range) also give
    // nothing.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Empty text returns the default entry (Empty, value 0, no notice), so callers store nothing. With
// maximum 255: "300" and "-5" are refused in a TRV box naming 255, while "abc" and "-1" get the
// plain numeric notice.
NumberEntry AcceptNumber(std::string_view text, int maximum) {
    NumberEntry entry;
    if (text.empty()) {
        return entry;
    }
    // -1 is what the conversion gives for "not a number", so it cannot be told from one.
    const auto value = ParseWholeNumber(text);
    if (!value || *value == -1) {
        entry.result = NumberEntry::Refused;
        entry.notice = {MessageKind::Plain, "Please insert a numeric!"};
    } else if (*value < 0 || *value > maximum) {
        entry.result = NumberEntry::Refused;
        entry.notice = {MessageKind::Trv,
                        "Please insert a number between 0 and " + std::to_string(maximum) + " !"};
    } else {
        entry.result = NumberEntry::Accepted;
        entry.value = *value;
    }
    return entry;
}

// This text has a space before "!" and goes in a TRV box, unlike AcceptNumber's plain "Please
// insert a numeric!".
Notice NumericKeyNotice() {
    return {MessageKind::Trv, "Please insert a numeric !"};
}

// The index is the code's position in kBaudCodes, which is also the selector item. For example,
// code 25 gives 3 (19200). A code not in the table gives nothing.
std::optional<std::size_t> BaudIndex(std::uint8_t code) {
    const auto at = std::find(kBaudCodes.begin(), kBaudCodes.end(), code);
    if (at == kBaudCodes.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - kBaudCodes.begin());
}

std::optional<std::size_t> ParityIndex(std::uint8_t letter) {
    const auto at = std::find(kParityLetters.begin(), kParityLetters.end(), letter);
    if (at == kParityLetters.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - kParityLetters.begin());
}

// An item past the table leaves the stored baud code unchanged.
void SetBaudItem(Image& image, std::size_t item) {
    if (item < kBaudCodes.size()) {
        image[field::kBaudCode] = kBaudCodes[item];
    }
}

// The letter's character is stored, so item 2 stores 'E'. An item past the table changes nothing.
void SetParityItem(Image& image, std::size_t item) {
    if (item < kParityLetters.size()) {
        image[field::kParity] = static_cast<std::uint8_t>(kParityLetters[item]);
    }
}

void SetStopBits(Image& image, std::uint8_t bits) {
    image[field::kStopBits] = bits;
}

void SetDataBits(Image& image, std::uint8_t bits) {
    image[field::kDataBits] = bits;
}

void SetControlFlag(Image& image, unsigned k, bool on) {
    image[field::ControlFlag(k)] = SwitchByte(on);
}

bool ControlFlagOn(const Image& image, unsigned k) {
    return IsSwitchOn(image[field::ControlFlag(k)]);
}

// Turning the output on also overwrites the baud code with kBaudCodes[3] (25, 19200 baud). Turning
// it off leaves whatever rate was set.
void SetLedSignOutput(Image& image, bool on) {
    image[field::kLedSignOutput] = EnableByte(on);
    if (on) {
        image[field::kBaudCode] = kBaudCodes[kBaud19200];
    }
}

void SetFunCmdAsPassword(Image& image, bool on) {
    image[field::kFunCmdAsPassword] = EnableByte(on);
}

// Output 9 (j == 8) is a single bit in its own byte. Outputs 1..8 use bit j of a shared byte. Each
// call writes one bit, so the neighbouring bits keep their values.
void SetPowerUpOutputBit(Image& image, std::size_t j, bool on) {
    if (j == 8) {
        SetImageBits(image, field::kPowerUpOutput9, field::kPowerUpOutput9Bit, on ? 1 : 0, 1);
    } else {
        SetImageBits(image, field::kPowerUpOutputs1to8, static_cast<unsigned>(j), on ? 1 : 0, 1);
    }
}

bool PowerUpOutputBit(const Image& image, std::size_t j) {
    return j == 8
               ? GetImageBits(image, field::kPowerUpOutput9, field::kPowerUpOutput9Bit, 1) != 0
               : GetImageBits(image, field::kPowerUpOutputs1to8, static_cast<unsigned>(j), 1) != 0;
}

void SetPowerUpOutput(Image& image, bool on) {
    image[field::kPowerUpOutput] = EnableByte(on);
}

void SetPowerReceivingOutput(Image& image, bool on) {
    image[field::kPowerRecvOutput] = EnableByte(on);
}

void SetOutOfRangeOutput(Image& image, bool on) {
    image[field::kOutOfRangeOutput] = EnableByte(on);
}

// The switch byte is on exactly when the delay is non-zero. The delay is stored low byte first, so
// 65000 (0xFDE8) is stored as E8 then FD.
void StoreMessageDelay(Image& image, std::uint16_t seconds) {
    image[field::kMsgTimeoutActive] = SwitchByte(seconds != 0);
    image[field::kMsgTimeoutDelay] = static_cast<std::uint8_t>(seconds & 0xFF);
    image[field::kMsgTimeoutDelay + 1] = static_cast<std::uint8_t>(seconds >> 8);
}

// This reassembles the two bytes without looking at the switch byte, so a stored delay is returned
// even when its switch is off.
std::uint16_t MessageDelay(const Image& image) {
    return static_cast<std::uint16_t>(image[field::kMsgTimeoutDelay + 1] << 8 |
                                      image[field::kMsgTimeoutDelay]);
}

// Only an accepted number is stored. kMaxMessageDelay (65000) fits 16 bits, so the cast cannot
// wrap.
NumberEntry EnterMessageDelay(Image& image, std::string_view text) {
    const NumberEntry entry = AcceptNumber(text, kMaxMessageDelay);
    if (entry.result == NumberEntry::Accepted) {
        StoreMessageDelay(image, static_cast<std::uint16_t>(entry.value));
    }
    return entry;
}

// Selector 0 picks the sequential lock; any other value picks the out-of-range time-out. Both
// maxima are 255, so the accepted value fits the byte it is stored in.
NumberEntry EnterFeatureNumber(Image& image, int selector, std::string_view text) {
    const NumberEntry entry =
        AcceptNumber(text, selector == 0 ? kMaxSequentialLock : kMaxOutOfRangeTime);
    if (entry.result == NumberEntry::Accepted) {
        const std::size_t at = selector == 0 ? field::kSequentialLock : field::kOutOfRangeTime;
        image[at] = static_cast<std::uint8_t>(entry.value);
    }
    return entry;
}

// As with BaudIndex, the position in kPreScalerCodes is the selector item, and an unknown code
// gives nothing.
std::optional<std::size_t> PreScalerIndex(std::uint8_t code) {
    const auto at = std::find(kPreScalerCodes.begin(), kPreScalerCodes.end(), code);
    if (at == kPreScalerCodes.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - kPreScalerCodes.begin());
}

namespace {
// A number of tenths in the shortest decimal form.
std::string Tenths(unsigned long long tenths) {
    // The whole part, then one decimal only when it is non-zero. For example, 15 gives "1.5", 10
    // gives "1" and 63750 gives "6375".
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += '.';
        text += static_cast<char>('0' + tenths % 10);
    }
    return text;
}
} // namespace

std::string PeriodText(unsigned count, unsigned code) {
    // 1ull forces a 64-bit product. Count 255 under code 250 is 63750 tenths, shown as "6375".
    return Tenths(1ull * count * code);
}

std::string MaxPeriodText(unsigned code) {
    return PeriodText(kMaxPeriodCount, code);
}

// Over the six codes the longest texts are "25.5" (code 1) and four-digit ones like "6375" (code
// 250), so the result is 4.
int PeriodFieldLength() {
    std::size_t length = 0;
    for (const unsigned code : kPreScalerCodes) {
        length = std::max(length, MaxPeriodText(code).size());
    }
    return static_cast<int>(length);
}

PeriodEntry ParsePeriod(std::string_view text, unsigned code) {
    PeriodEntry entry;
    if (text.empty()) {
        return entry;
    }
    // Digits with at most one full stop and at least one digit, read exactly as
    // millionths: whole seconds, six decimals, and whether anything finer was typed.
    constexpr unsigned kDecimals = 6;
    constexpr unsigned long long kScale = 1'000'000;
    // The text is split at the first '.'. A second '.' lands in the fraction and fails isDigits,
    // so "1.2.3" is NotNumber, and "." has no digits at all. A code of 0 is refused here too,
    // because the count is later divided by code x kScale.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    auto isDigits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!isDigits(whole) || !isDigits(fraction) || whole.size() + fraction.size() == 0 ||
        code == 0) {
        entry.result = PeriodEntry::NotNumber;
        return entry;
    }
    // Leading zeros are dropped before counting, so "0000012" is read as 12 and not refused for
    // its length.
    const std::string_view significant =
        whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
    if (significant.size() > 6) {
        entry.result = PeriodEntry::TooLarge; // no pre-scaler reaches a million seconds
        return entry;
    }
    unsigned long long millionths = 0;
    for (char c : significant) {
        millionths = millionths * 10 + static_cast<unsigned>(c - '0');
    }
    bool finer = false;
    // Exactly six fractional digits are appended, with missing ones taken as 0. For example, "1.5"
    // becomes 1,500,000 millionths.
    for (unsigned i = 0; i < kDecimals; ++i) {
        millionths =
            millionths * 10 + (i < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0);
    }
    // Digits past the sixth only matter as a tie-breaker at the exact limit, so any non-zero one
    // marks the value as finer.
    for (std::size_t i = kDecimals; i < fraction.size(); ++i) {
        finer = finer || fraction[i] != '0';
    }
    // Too long when v > 25.5 x code, i.e. millionths x 10 > 255 x code x 10^6.
    const unsigned long long limit = 1ull * kMaxPeriodCount * code * kScale;
    // Under code 1, "25.5" gives 25,500,000 x 10, which equals the limit 255,000,000 with finer
    // false, so it is stored as count 255. "25.5000001" sets finer and is TooLarge.
    if (millionths * 10 > limit || (millionths * 10 == limit && finer)) {
        entry.result = PeriodEntry::TooLarge;
        return entry;
    }
    entry.result = PeriodEntry::Stored;
    // The count is truncated. Under code 10 (1 s), "2.7" gives 27,000,000 / 10,000,000 = 2. The
    // limit check keeps the count at or below 255.
    entry.count = static_cast<std::uint8_t>(millionths * 10 / (code * kScale));
    return entry;
}

void ConvertPeriods(Image& image, unsigned oldCode, unsigned newCode) {
    // A new code of 0 would divide by zero, so the periods are left untouched.
    if (newCode == 0) {
        return;
    }
    for (std::size_t j = 0; j < field::kOutputCount; ++j) {
        // Count 7 under code 10 (7 s) converted to code 50 gives 70 / 50 = 1, that is 5 s. Count
        // 255 converted from code 50 to code 1 gives 12750, which is clamped to 255.
        const unsigned long count = 1ul * image[field::kPulsePeriods + j] * oldCode / newCode;
        image[field::kPulsePeriods + j] =
            static_cast<std::uint8_t>(std::min<unsigned long>(count, kMaxPeriodCount));
    }
}

PeriodEntry EnterPeriod(Image& image, std::size_t j, std::string_view text, unsigned code) {
    const PeriodEntry entry = ParsePeriod(text, code);
    // The image changes only when ParsePeriod reports Stored. Empty, NotNumber and TooLarge leave
    // the old count.
    if (entry.result == PeriodEntry::Stored) {
        image[field::kPulsePeriods + j] = entry.count;
    }
    return entry;
}

Notice PeriodRefusal(unsigned code) {
    return {MessageKind::Trv, "Please insert a number between 0 and " + MaxPeriodText(code)};
}

unsigned SelectPreScaler(Image& image, int item, unsigned factor) {
    // The old code must be read before it is overwritten. Otherwise ConvertPeriods would convert
    // from the new code to itself and the periods would keep counts meant for the old unit.
    const unsigned old = image[field::kPreScaler];
    if (item >= 0 && static_cast<std::size_t>(item) < kPreScalerCodes.size()) {
        factor = kPreScalerCodes[static_cast<std::size_t>(item)];
    }
    image[field::kPreScaler] = static_cast<std::uint8_t>(factor);
    ConvertPeriods(image, old, factor);
    return factor;
}

std::string PreScalerLabel(unsigned code) {
    return "Max.=" + MaxPeriodText(code) + " sec";
}

namespace {
// which == 1 selects password 1; any other value selects password 2.
std::size_t PasswordLength(int which) {
    return which == 1 ? field::kPassword1Length : field::kPassword2Length;
}
std::size_t PasswordChars(int which) {
    return which == 1 ? field::kPassword1 : field::kPassword2;
}

// Characters up to a zero byte, at most `max` of them.
std::string TextAt(const Image& image, std::size_t at, std::size_t max) {
    std::string text;
    // The read stops at a zero byte or after max characters, whichever comes first. A field filled
    // to max needs no terminator.
    for (std::size_t i = 0; i < max && image[at + i] != 0; ++i) {
        text += static_cast<char>(image[at + i]);
    }
    return text;
}

// Characters, then a zero byte when there is room left in the field.
void PutText(Image& image, std::size_t at, std::size_t max, std::string_view text) {
    const std::size_t n = std::min(text.size(), max);
    std::copy_n(text.begin(), n, image.begin() + at);
    // A full field gets no zero byte, because writing one would spill into the byte after the
    // field.
    if (n < max) {
        image[at + n] = 0x00;
    }
}
} // namespace

void StoreFunctionPassword(Image& image, int which, std::string_view text) {
    // The length byte holds the truncated count. A 12-character text stores length 10, its first
    // ten characters and no zero byte.
    const std::size_t n = std::min(text.size(), field::kPasswordMax);
    image[PasswordLength(which)] = static_cast<std::uint8_t>(n);
    PutText(image, PasswordChars(which), field::kPasswordMax, text);
}

std::string FunctionPassword(const Image& image, int which) {
    // A length above 10 (from a file or a receiver) shows the field's 10 characters.
    const std::size_t n = std::min<std::size_t>(image[PasswordLength(which)], field::kPasswordMax);
    // A zero byte before the stored length also ends the text, through TextAt.
    return TextAt(image, PasswordChars(which), n);
}

void StoreReadPassword(Image& image, std::string_view text) {
    // Ten characters fill 0x83C..0x845 and the zero byte goes to 0x846.
    const std::size_t n = std::min(text.size(), field::kReadPasswordMax);
    std::copy_n(text.begin(), n, image.begin() + field::kReadPassword);
    image[field::kReadPassword + n] = 0x00;
}

// The read stops at the first zero byte or after ten characters.
std::string ReadPassword(const Image& image) {
    return TextAt(image, field::kReadPassword, field::kReadPasswordMax);
}

} // namespace led

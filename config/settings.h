// Rules of the serial-output, output and feature settings that need no window:
// numbers as the fields accept them, the message delay, periods and their
// pre-scaler, and the password fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image.h"

namespace led {

// A whole decimal number with an optional sign, as the numeric fields accept
// it; nothing when the text is not one (or does not fit 32 bits).
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

// UART baud-rate codes of the selector's items 2400, 4800, 9600, 19200, 38400.
inline constexpr std::array<std::uint8_t, 5> kBaudCodes = {208, 104, 52, 25, 12};
inline constexpr std::size_t kBaud19200 = 3;
inline constexpr std::array<char, 3> kParityLetters = {'N', 'O', 'E'};
std::optional<std::size_t> BaudIndex(std::uint8_t code);
std::optional<std::size_t> ParityIndex(std::uint8_t letter);

// Message time-out delay: 16-bit little-endian seconds and its switch byte.
inline constexpr std::int32_t kMaxMessageDelay = 65000;
void StoreMessageDelay(Image& image, std::uint16_t seconds);
std::uint16_t MessageDelay(const Image& image);

// Pulse periods: counts of pre-scaler units, the unit being the code in tenths of
// a second. Decimal texts are handled exactly, so a shown period typed back
// stores the same count.
inline constexpr std::array<std::uint8_t, 6> kPreScalerCodes = {1, 10, 50, 100, 200, 250};
std::optional<std::size_t> PreScalerIndex(std::uint8_t code);
// count x code x 0.1 s in the shortest decimal form ("1.5", "1", "6375").
std::string PeriodText(unsigned count, unsigned code);
// The longest period of a pre-scaler, 255 units: "25.5", "255", "6375".
std::string MaxPeriodText(unsigned code);

struct PeriodEntry {
    enum Result { Empty, NotNumber, TooLarge, Stored } result = Empty;
    std::uint8_t count = 0;
};
// A typed period in seconds under the pre-scaler `code`: the count it stores
// (truncated towards zero), or why it stores nothing.
PeriodEntry ParsePeriod(std::string_view text, unsigned code);
// Converts every period from the old pre-scaler to the new one: whole new units,
// rounded down, at most 255. An old code of 0 makes every period 0.
void ConvertPeriods(Image& image, unsigned oldCode, unsigned newCode);

// Function-command passwords 1 and 2: a length byte, then up to 10 characters and
// a zero byte when shorter. The field's other bytes keep their values.
void StoreFunctionPassword(Image& image, int which, std::string_view text);
std::string FunctionPassword(const Image& image, int which);

// Read password: up to 10 characters and a zero byte from 0x83C.
void StoreReadPassword(Image& image, std::string_view text);
std::string ReadPassword(const Image& image);

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// Rules of the serial-output, output and feature settings that need no window:
// numbers as the fields accept them, the message delay, periods and their
// pre-scaler, and the password fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feedback.h"
#include "image.h"

namespace led {

// A whole decimal number with an optional sign, as the numeric fields accept
// it; nothing when the text is not one (or does not fit 32 bits).
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

// The numeric fields' rule (message delay, sequential lock, out-of-range time-out):
// empty stores nothing; a text that is no whole number, or -1, is refused with
// "Please insert a numeric!"; a number outside 0..maximum with "Please insert a
// number between 0 and <maximum> !".
struct NumberEntry {
    enum Result { Empty, Refused, Accepted } result = Empty;
    int value = 0;
    Notice notice; // when refused
};
NumberEntry AcceptNumber(std::string_view text, int maximum);

// Digits and "." pass the numeric key filter; any other character is dropped with
// NumericKeyNotice() ("Please insert a numeric !").
constexpr bool NumericCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}
Notice NumericKeyNotice();

// UART baud-rate codes of the selector's items 2400, 4800, 9600, 19200, 38400.
inline constexpr std::array<std::uint8_t, 5> kBaudCodes = {208, 104, 52, 25, 12};
inline constexpr std::array<std::string_view, 5> kBaudItems = {"2400", "4800", "9600", "19200",
                                                               "38400"};
inline constexpr std::size_t kBaud19200 = 3;
inline constexpr std::array<char, 3> kParityLetters = {'N', 'O', 'E'};
inline constexpr std::array<std::string_view, 3> kParityItems = {"none", "odd", "even"};
inline constexpr std::array<std::string_view, 2> kStopBitsItems = {"1", "2"};
inline constexpr std::array<std::string_view, 2> kDataBitsItems = {"7", "8"};
std::optional<std::size_t> BaudIndex(std::uint8_t code);
std::optional<std::size_t> ParityIndex(std::uint8_t letter);
void SetBaudItem(Image& image, std::size_t item);
void SetParityItem(Image& image, std::size_t item);
// The stop and data bits are stored as the numbers their items show.
void SetStopBits(Image& image, std::uint8_t bits);
void SetDataBits(Image& image, std::uint8_t bits);

// Check boxes. Control flag k (0..5) is a switch byte; "Serial O/P Vantorelix LED"
// on also sets 19200 baud (the sign listens at that rate), off leaves the rate.
void SetControlFlag(Image& image, unsigned k, bool on);
bool ControlFlagOn(const Image& image, unsigned k);
void SetLedSignOutput(Image& image, bool on);
void SetFunCmdAsPassword(Image& image, bool on);
// Power-up state of output j + 1 (j = 0..8); the other bits of the byte stay.
void SetPowerUpOutputBit(Image& image, std::size_t j, bool on);
bool PowerUpOutputBit(const Image& image, std::size_t j);
void SetPowerUpOutput(Image& image, bool on);
void SetPowerReceivingOutput(Image& image, bool on);
void SetOutOfRangeOutput(Image& image, bool on);

// The numeric fields' ranges, written here only: the rules below refuse what lies
// outside them, and the window's typing limits and the companion's help are made
// from them.
inline constexpr std::int32_t kMaxMessageDelay = 65000; // seconds
inline constexpr std::int32_t kMaxSequentialLock = 255; // seconds
inline constexpr std::int32_t kMaxOutOfRangeTime = 255; // minutes
inline constexpr unsigned kMaxPeriodCount = 255;        // units of the pre-scaler

// Message time-out delay: 16-bit little-endian seconds and its switch byte.
void StoreMessageDelay(Image& image, std::uint16_t seconds);
std::uint16_t MessageDelay(const Image& image);
// The delay field's exit rule: stores an accepted number.
NumberEntry EnterMessageDelay(Image& image, std::string_view text);

// The feature fields' exit rule, by their selector: 0 the sequential lock time
// (seconds, 0..kMaxSequentialLock), 1 the out-of-range time-out (minutes,
// 0..kMaxOutOfRangeTime).
NumberEntry EnterFeatureNumber(Image& image, int selector, std::string_view text);

// Pulse periods: counts of pre-scaler units, the unit being the code in tenths of
// a second. Decimal texts are handled exactly, so a shown period typed back
// stores the same count.
inline constexpr std::array<std::uint8_t, 6> kPreScalerCodes = {1, 10, 50, 100, 200, 250};
inline constexpr std::array<std::string_view, 6> kPreScalerItems = {"0.1 sec", "1 sec",  "5 sec",
                                                                    "10 sec",  "20 sec", "25 sec"};
std::optional<std::size_t> PreScalerIndex(std::uint8_t code);
// count x code x 0.1 s in the shortest decimal form ("1.5", "1", "6375").
std::string PeriodText(unsigned count, unsigned code);
// The longest period of a pre-scaler, kMaxPeriodCount units: "25.5", "255", "6375".
std::string MaxPeriodText(unsigned code);
// The characters of the longest period under any pre-scaler: the typing limit of
// the period fields.
int PeriodFieldLength();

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
// The period field's exit rule under the pre-scaler `code`: stores the count of an
// accepted period; a refused one ("." and "1.2.3" too) gets PeriodRefusal(code).
PeriodEntry EnterPeriod(Image& image, std::size_t j, std::string_view text, unsigned code);
// "Please insert a number between 0 and <longest period>", in a "TRV" box.
Notice PeriodRefusal(unsigned code);
// The pre-scaler chosen (item 0..5; another item keeps `factor`): the periods are
// converted from the stored code to the new one, which is stored. Returns the new
// factor.
unsigned SelectPreScaler(Image& image, int item, unsigned factor);
// "Max.=25.5 sec".
std::string PreScalerLabel(unsigned code);

// Function-command passwords 1 and 2: a length byte, then up to 10 characters and
// a zero byte when shorter. The field's other bytes keep their values.
void StoreFunctionPassword(Image& image, int which, std::string_view text);
std::string FunctionPassword(const Image& image, int which);

// Read password: up to 10 characters and a zero byte from 0x83C.
void StoreReadPassword(Image& image, std::string_view text);
std::string ReadPassword(const Image& image);

} // namespace led

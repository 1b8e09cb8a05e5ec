// SPDX-License-Identifier: GPL-3.0-or-later
// Frequency band and synthesizer arithmetic: the band table, the channel step,
// the frequency shown from PLLR/PLLN and the encoding of a typed frequency.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feedback.h"
#include "image.h"

namespace led {

struct Band {
    std::string_view caption;
    std::uint8_t mult;
    std::array<std::uint8_t, 8> defaults; // image bytes 0x0C..0x13
};

inline constexpr std::array<Band, 5> kBands = {{
    {"130-180MHz(5K)", 2, {0x00, 0x05, 0x00, 0x11, 0x00, 0x35, 0xC0, 0x00}},
    {"130-180MHz(6.25K)", 2, {0x00, 0x04, 0x00, 0x11, 0x00, 0x2B, 0x01, 0x00}},
    {"278-290MHz(6.25K)", 3, {0x00, 0x04, 0x00, 0x11, 0x00, 0x35, 0x76, 0x00}},
    {"400-499MHz(12.5K)", 3, {0x00, 0x03, 0x00, 0x11, 0x00, 0x44, 0xD8, 0x00}},
    {"929-932MHz(12.5k)", 5, {0x00, 0x05, 0x00, 0x11, 0x00, 0x8E, 0x20, 0x80}},
}};

inline constexpr std::uint32_t kReferenceClock = 12'800'000;  // Hz
inline constexpr std::uint32_t kFrequencyOffset = 21'400'000; // Hz
inline constexpr std::uint32_t kFrequencyUnit = 100;          // Hz per unit of the field
inline constexpr std::uint8_t kStartMult = 3;

std::uint32_t Pllr(const Image& image);
std::uint32_t PllnWord(const Image& image);

// MULT x 12.8 MHz / (4 x PLLR), truncated; 0 when PLLR is 0 (no step can be derived).
std::uint32_t ChannelStep(std::uint8_t mult, std::uint32_t pllr);
// "12.5KHz", "9.375KHz", "5KHz".
std::string ChannelText(std::uint32_t step);
// The frequency in units of 100 Hz, or nothing when the channel step is 0.
std::optional<std::uint32_t> ShownFrequency(const Image& image, std::uint32_t step);

// What the synthesizer panel and the frequency field show.
struct SynthesizerView {
    std::string pllr;      // at least 6 upper-case hex digits
    std::string plln;      // at least 8 upper-case hex digits
    std::string mult;      // decimal
    std::string channel;   // "12.5KHz"; empty when there is no step
    std::string frequency; // units of 100 Hz; empty when there is no step
    std::uint32_t step = 0;
};
SynthesizerView ShowSynthesizer(const Image& image, std::uint8_t mult);

// Band selection: index at 0x0B and the band's default bytes at 0x0C..0x13.
// Returns the band's MULT.
std::uint8_t SelectBand(Image& image, std::size_t band);
// What a display shows of the band: its caption, or nothing when the index names
// no band; and the MULT it takes (an unknown band leaves the start MULT).
std::optional<std::string_view> BandCaption(const Image& image);
std::uint8_t BandMult(const Image& image);

// Polarity items "Invert" (0x00) and "Normal" (0x03); a display shows "Normal" for
// any byte but 0x00.
inline constexpr std::array<std::string_view, 2> kPolarityItems = {"Invert", "Normal"};
void SetPolarity(Image& image, std::size_t item);
std::size_t PolarityItem(const Image& image);

// The lower and upper band limits (in units of 100 Hz) read from a band caption:
// characters 1-3 and 5-7 in MHz.
struct BandLimits {
    std::int64_t lower;
    std::int64_t upper;
};
std::optional<BandLimits> LimitsFromCaption(std::string_view caption);
// The digits of the highest frequency of any band: the frequency field's typing limit.
int FrequencyFieldLength();

enum class FrequencyResult { Empty, NotInteger, OutOfBand, OffRaster, NoChannelStep, Stored };
struct FrequencyEntry {
    FrequencyResult result;
    std::string message;                   // the text to show, empty when nothing is to be said
    MessageKind kind = MessageKind::Plain; // the box it is shown in
};
// The frequency field's exit rule on the image: checks the typed text (units of
// 100 Hz) against the band in the caption and the raster of the stored channel
// step, then stores PLLN and PLLR. Nothing is stored unless the result is Stored.
FrequencyEntry EnterFrequency(Image& image, std::string_view caption, std::uint8_t mult,
                              std::uint32_t step, std::string_view text);

} // namespace led

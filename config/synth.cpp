// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace led {

// Both values are read big-endian: PLLR from three bytes, PLLN from four. The channel number sits
// above bit 7 of the PLLN word (>> 7 when shown, << 7 when stored).
std::uint32_t Pllr(const Image& image) {
    return ReadBigEndian(image, field::kPllr, 3);
}
std::uint32_t PllnWord(const Image& image) {
    return ReadBigEndian(image, field::kPlln, 4);
}

std::uint32_t ChannelStep(std::uint8_t mult, std::uint32_t pllr) {
    // 32-bit unsigned arithmetic, as the receiver's tools always computed it.
    const std::uint32_t divisor = pllr * 4u;
    if (divisor == 0) {
        return 0;
    }
    // For example, MULT 2 and PLLR 640 give 25,600,000 / 2,560 = 10,000 Hz, a 10 kHz step.
    return static_cast<std::uint32_t>(mult * kReferenceClock) / divisor;
}

std::string ChannelText(std::uint32_t step) {
    char text[64];
    // The step is in Hz, and %.15g drops trailing zeros, so 12500 gives "12.5KHz" and 9375 gives
    // "9.375KHz".
    std::snprintf(text, sizeof text, "%.15gKHz", step * 0.001);
    return text;
}

std::optional<std::uint32_t> ShownFrequency(const Image& image, std::uint32_t step) {
    if (step == 0) {
        return std::nullopt;
    }
    const std::uint32_t n = PllnWord(image) >> 7;
    // With step 12,500 and N 10,000: 125,000,000 + 21,400,000 = 146,400,000 Hz, shown as 1,464,000
    // units.
    return static_cast<std::uint32_t>(n * step + kFrequencyOffset) / kFrequencyUnit;
}

SynthesizerView ShowSynthesizer(const Image& image, std::uint8_t mult) {
    SynthesizerView view;
    char text[32];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(Pllr(image)));
    view.pllr = text;
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(PllnWord(image)));
    view.plln = text;
    view.mult = std::to_string(mult);
    view.step = ChannelStep(mult, Pllr(image));
    // The channel and frequency texts are filled only for a non-zero step, so empty strings tell
    // the display there is no step.
    if (const auto f = ShownFrequency(image, view.step)) {
        view.channel = ChannelText(view.step);
        view.frequency = std::to_string(*f);
    }
    return view;
}

std::uint8_t SelectBand(Image& image, std::size_t band) {
    // at() throws std::out_of_range for an index past the table before anything is written. The
    // band's eight default bytes then overwrite PLLR and the bytes after it.
    const Band& row = kBands.at(band);
    image[field::kBandIndex] = static_cast<std::uint8_t>(band);
    std::copy(row.defaults.begin(), row.defaults.end(), image.begin() + field::kPllr);
    return row.mult;
}

std::optional<std::string_view> BandCaption(const Image& image) {
    const std::size_t band = image[field::kBandIndex];
    if (band >= kBands.size()) {
        return std::nullopt;
    }
    return kBands[band].caption;
}

std::uint8_t BandMult(const Image& image) {
    const std::size_t band = image[field::kBandIndex];
    // An index naming no band falls back to kStartMult (3).
    return band < kBands.size() ? kBands[band].mult : kStartMult;
}

void SetPolarity(Image& image, std::size_t item) {
    // Item 0 stores 0x00; any other item stores 0x03.
    image[field::kPolarity] = item == 0 ? 0x00 : 0x03;
}

std::size_t PolarityItem(const Image& image) {
    return image[field::kPolarity] == 0x00 ? 0 : 1;
}

namespace {
std::optional<std::int64_t> Digits(std::string_view text) {
    std::int64_t value = 0;
    // The whole text must be consumed. from_chars reads a leading '-' but not a '+'.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}
} // namespace

std::optional<BandLimits> LimitsFromCaption(std::string_view caption) {
    if (caption.size() < 7) {
        return std::nullopt;
    }
    // In "130-180MHz(5K)", "130" and "180" become 1,300,000 and 1,800,000 units of 100 Hz.
    const auto lower = Digits(caption.substr(0, 3));
    const auto upper = Digits(caption.substr(4, 3));
    if (!lower || !upper) {
        return std::nullopt;
    }
    return BandLimits{*lower * 10'000, *upper * 10'000};
}

int FrequencyFieldLength() {
    int length = 0;
    // In this table the highest upper limit is 932 MHz, which is 9,320,000 units.
    for (const Band& band : kBands) {
        if (const auto limits = LimitsFromCaption(band.caption)) {
            length = std::max(length, DecimalDigits(static_cast<std::uint64_t>(limits->upper)));
        }
    }
    return length;
}

FrequencyEntry EnterFrequency(Image& image, std::string_view caption, std::uint8_t mult,
                              std::uint32_t step, std::string_view text) {
    if (text.empty()) {
        return {FrequencyResult::Empty, {}};
    }
    // A whole decimal number, optionally signed, as the conversion accepts it.
    std::string_view digits = text;
    // A '+' is removed before Digits because from_chars rejects it. A "+-" text fails allDigits.
    // Values outside the 32-bit range get the same not-integer message.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    std::int64_t f = 0;
    const auto parsed =
        allDigits ? Digits(text.front() == '+' ? text.substr(1) : text) : std::nullopt;
    if (!parsed || *parsed > INT32_MAX || *parsed < INT32_MIN) {
        return {FrequencyResult::NotInteger,
                "'" + std::string(text) + "' is not a valid integer value", MessageKind::Plain};
    }
    f = *parsed;
    const auto limits = LimitsFromCaption(caption);
    if (!limits || step == 0) {
        // No band chosen, or an image whose PLLR gives no channel step: there is
        // no raster to check against.
        return {
            FrequencyResult::NoChannelStep,
            "Frequency setting error( no channel spacing: please select a Range Of Freq. first )",
            MessageKind::Trv};
    }
    if (f < limits->lower || f > limits->upper) {
        return {FrequencyResult::OutOfBand,
                "Frequency setting error( " + std::string(caption.substr(0, 3)) +
                    "0000 < = Frequency < = " + std::string(caption.substr(4, 3)) + "0000 )",
                MessageKind::Trv};
    }
    // The offset (f x 100 Hz minus 21.4 MHz) must be a non-negative multiple of the step. With
    // step 12,500 and f 1,464,000 the offset is 125,000,000, so N is 10,000, stored as 1,280,000.
    const std::int64_t offset = f * kFrequencyUnit - kFrequencyOffset;
    if (offset < 0 || offset % step != 0) {
        return {FrequencyResult::OffRaster, "Channel Spacing Error!", MessageKind::Trv};
    }
    const auto n = static_cast<std::uint32_t>(offset / step);
    WriteBigEndian(image, field::kPlln, 4, n << 7);
    // Division binds before >>, so this is (MULT x 12.8 MHz / step) / 4. MULT 3 and step 12,500
    // give 3072 >> 2 = 768, and ChannelStep(3, 768) returns 12,500 again.
    const std::uint32_t pllr = static_cast<std::uint32_t>(mult * kReferenceClock) / step >> 2;
    WriteBigEndian(image, field::kPllr, 3, pllr);
    return {FrequencyResult::Stored, {}};
}

} // namespace led

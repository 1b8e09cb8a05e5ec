// SPDX-License-Identifier: GPL-3.0-or-later
// The "Output features" group: the function-command flags and passwords, the
// output periods and their pre-scaler, and the power-up and status outputs.
#include <algorithm>
#include <string>

#include "fielddefs.h"
#include "settings.h"

namespace led::detail {

void AddOutputFeatures(std::vector<Def>& t) {
    const std::string g = "Output features";
    // Control flags 0 and 1 back the two function-command boxes.
    t.push_back(CheckBox(
        "fc_checksum", "Fun. Cmd. Checksum", g, Bytes({field::ControlFlag(0)}),
        [](const Image& image) { return ControlFlagOn(image, 0); },
        [](Image& image, bool on) { SetControlFlag(image, 0, on); }));
    t.push_back(CheckBox(
        "fc_enable", "Fun. Cmd. Enable", g, Bytes({field::ControlFlag(1)}),
        [](const Image& image) { return ControlFlagOn(image, 1); },
        [](Image& image, bool on) { SetControlFlag(image, 1, on); }));
    // Each password is a length byte at "at" followed by up to kPasswordMax characters. That is
    // why the span covers 1 + kPasswordMax bytes.
    for (const int which : {1, 2}) {
        const std::size_t at = which == 1 ? field::kPassword1Length : field::kPassword2Length;
        t.push_back(Password(
            "fc_password." + std::to_string(which), "Fun. Cmd. Password " + std::to_string(which),
            g, {{at, 1 + field::kPasswordMax}}, field::kPasswordMax,
            [which](const Image& image) { return FunctionPassword(image, which); },
            [which](Image& image, std::string_view text) {
                StoreFunctionPassword(image, which, text);
            }));
        // The length and the characters it counts, up to a zero byte.
        t.back().shownSpans = [at](const Image& image) {
            // A length byte above kPasswordMax counts as kPasswordMax, so a large stored count
            // cannot widen the span.
            const std::size_t count = std::min<std::size_t>(image[at], field::kPasswordMax);
            return std::vector<Span>{{at, 1}, {at + 1, TextBytes(image, at + 1, count)}};
        };
    }
    for (std::size_t j = 0; j < field::kOutputCount; ++j) {
        const std::string key = "output." + std::to_string(j + 1) + ".period";
        // The period spans its own byte and the shared pre-scaler byte, since the shown seconds
        // depend on both.
        Def d{
            key, g,  Bytes({field::kPulsePeriods + j, field::kPreScaler}),
            {},  {}, "seconds, up to " + std::to_string(kMaxPeriodCount) + " units of pre_scaler"};
        d.label = "Output " + std::to_string(j + 1) + " Period";
        // With kRankAfter, a period is entered after pre_scaler (kRankFirst). A period given
        // together with a new pre-scaler is therefore stored in the new units.
        d.rank = kRankAfter;
        // Stored in whole units of the pre-scaler.
        d.rounds = true;
        // Text is reduced to its shortest decimal form, so equal amounts written differently
        // compare equal.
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
            // The pre-scaler code is read from the image before the entry. It is used both to
            // store the period and to word the refusal.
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
        d.label = "Pre-Scaler of Period";
        d.rank = kRankFirst;
        d.canonical = [](std::string_view text) -> std::optional<FieldValue> {
            // Text that matches no item is retried with " sec" appended. For example, "1" is tried
            // as "1 sec".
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
            // SelectPreScaler is also given the code currently stored, which the values text says
            // is used to convert the periods.
            SelectPreScaler(image, static_cast<int>(*item), image[field::kPreScaler]);
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    for (std::size_t j = 0; j < field::kOutputCount; ++j) {
        t.push_back(CheckBox(
            "output." + std::to_string(j + 1) + ".power_up",
            "Power Up Output " + std::to_string(j + 1), g,
            Bytes({j == 8 ? field::kPowerUpOutput9 : field::kPowerUpOutputs1to8}),
            [j](const Image& image) { return PowerUpOutputBit(image, j); },
            [j](Image& image, bool on) { SetPowerUpOutputBit(image, j, on); }));
    }
    t.push_back(CheckBox(
        "power_up_output", "Power Up Output Enable", g, Bytes({field::kPowerUpOutput}),
        [](const Image& image) { return IsEnableOn(image[field::kPowerUpOutput]); },
        SetPowerUpOutput));
    t.push_back(CheckBox(
        "power_receiving_output", "Power & Receiving Output Enable", g,
        Bytes({field::kPowerRecvOutput}),
        [](const Image& image) { return IsEnableOn(image[field::kPowerRecvOutput]); },
        SetPowerReceivingOutput));
    // The setter is a named function rather than a single bit, and this text records its effect on
    // output 7.
    t.back().values = "true or false (output 7 then signals power and receiving)";
    t.push_back(CheckBox(
        "out_of_range_output", "Out Of Range Output Enable", g, Bytes({field::kOutOfRangeOutput}),
        [](const Image& image) { return IsEnableOn(image[field::kOutOfRangeOutput]); },
        SetOutOfRangeOutput));
    t.back().values = "true or false (output 8 then signals out of range)";
}

} // namespace led::detail

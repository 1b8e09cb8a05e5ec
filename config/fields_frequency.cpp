// SPDX-License-Identifier: GPL-3.0-or-later
// The "Frequency" group: the band, the receive frequency, the polarity, and the
// synthesizer values the Admin Mode panel shows.
#include <array>
#include <string>

#include "fielddefs.h"
#include "synth.h"

namespace led::detail {

void AddFrequency(std::vector<Def>& t) {
    const std::string g = "Frequency";
    {
        Def d{"band", g, Bytes({field::kBandIndex}), {}, {}, {}};
        d.label = "Range Of Freq.";
        // The captions are built once from kBands, so parsing, the refusal list and the values
        // text all use the same strings.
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
            // A single digit from 0 to 4 is read as a band index and shown as that band's caption.
            // For example, "2" becomes captions[2].
            if (text.size() == 1 && text[0] >= '0' && text[0] <= '4') {
                return std::string(captions[static_cast<std::size_t>(text[0] - '0')]);
            }
            return std::nullopt;
        };
        d.show = [](const Image& image) -> FieldValue {
            if (const auto caption = BandCaption(image)) {
                return std::string(*caption);
            }
            // An index byte with no band caption is shown through Unknown rather than refused.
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
        // The frequency spans 9 bytes starting at the band index byte, because the shown value
        // depends on the band as well as the synthesizer bytes.
        Def d{"frequency", g,  {{field::kBandIndex, 9}},
              {},          {}, "units of 100 Hz: 4620125 is 462.0125 MHz"};
        d.label = "Freq.";
        d.type = ValueType::Integer;
        d.nullable = true;
        d.nothing = "only a PLLR that gives no channel step shows no frequency";
        d.rank = kRankFrequency;
        d.show = [](const Image& image) -> FieldValue {
            // The frequency is read back from the synthesizer view, which is computed with the
            // band's multiplier. Empty text means the PLLR gives no channel step, and that becomes
            // null.
            const SynthesizerView view = ShowSynthesizer(image, BandMult(image));
            if (view.frequency.empty()) {
                return nullptr;
            }
            // The view's digits are returned as an integer. For example, "4620125" becomes
            // 4620125, which is 462.0125 MHz.
            return static_cast<std::int64_t>(std::stoll(view.frequency));
        };
        // EnterFrequency receives the band caption (empty when the index is unknown), the
        // multiplier and the channel step from the current PLLR. Any result other than Stored is
        // turned into a refusal carrying the entry's kind and message.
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
        d.label = "Polarity";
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
        // PLLR, PLLN, MULT and CHANNEL have no set rule; they only display what ShowSynthesizer
        // derives. Three bytes show as 6 hex digits and four as 8.
        Def d{"pllr", g, {{field::kPllr, 3}}, {}, {}, "hexadecimal, as the Admin Mode panel"};
        d.label = "PLLR";
        d.show = [](const Image& image) -> FieldValue {
            return ShowSynthesizer(image, BandMult(image)).pllr;
        };
        d.canonical = HexText(6);
        t.push_back(std::move(d));
    }
    {
        Def d{"plln", g, {{field::kPlln, 4}}, {}, {}, "hexadecimal, as the Admin Mode panel"};
        d.label = "PLLN";
        d.show = [](const Image& image) -> FieldValue {
            return ShowSynthesizer(image, BandMult(image)).plln;
        };
        d.canonical = HexText(8);
        t.push_back(std::move(d));
    }
    {
        // The multiplier follows from the band, so its span is the band index byte.
        Def d{"mult", g, Bytes({field::kBandIndex}), {}, {}, "the band's multiplier"};
        d.label = "MULT";
        d.type = ValueType::Integer;
        d.show = [](const Image& image) -> FieldValue {
            return static_cast<std::int64_t>(BandMult(image));
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"channel", g, {{field::kBandIndex, 4}}, {}, {}, "the channel step, as 12.5KHz"};
        d.label = "CHANNEL";
        d.nullable = true;
        d.nothing = "only a PLLR that gives no channel step shows no channel";
        // As with frequency, an empty channel text from the view means no channel step and is
        // shown as null.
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

} // namespace led::detail

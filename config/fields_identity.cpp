// SPDX-License-Identifier: GPL-3.0-or-later
// The "Identity" group: the model text, the bank stamp, and the bytes no other
// field shows (other_bytes).
#include <string>

#include "fielddefs.h"

namespace led::detail {

void AddIdentity(std::vector<Def>& t) {
    const std::string g = "Identity";
    // The model and own_model fields share one span, so both reflect the same bytes.
    const Span model{field::kModelText, field::kModelTextSize};
    {
        Def d{"model", g, {model}, {}, {}, "this model's text: SIGN, two blanks, V02.40"};
        d.label = "Model";
        d.show = [](const Image& image) -> FieldValue {
            std::string text;
            // Characters are read up to the first zero byte or kModelTextSize, whichever comes
            // first, then taken as Latin-1 and converted to UTF-8.
            for (std::size_t i = 0; i < field::kModelTextSize && image[field::kModelText + i];
                 ++i) {
                text += static_cast<char>(image[field::kModelText + i]);
            }
            return Latin1ToUtf8(text);
        };
        // Only the bytes of the text itself count as shown, so the padding after it is not
        // claimed.
        d.shownSpans = [](const Image& image) {
            return std::vector<Span>{
                {field::kModelText, TextBytes(image, field::kModelText, field::kModelTextSize)}};
        };
        t.push_back(std::move(d));
    }
    {
        Def d{"own_model", g, {model}, {}, {}, "true for this model's tables"};
        d.label = "Model Is Ours";
        d.type = ValueType::Boolean;
        d.show = [](const Image& image) -> FieldValue { return IsOwnModel(image); };
        t.push_back(std::move(d));
    }
    // The stamp runs from kBankStamp to the end of the image.
    const Span stamp{field::kBankStamp, kImageSize - field::kBankStamp};
    {
        // Write stamps what it sends; the file keeps the stamp it was saved with.
        Def d{"stamp", g, {stamp}, {}, {}, "three groups of 4 hexadecimal digits"};
        d.label = "Bank Stamp";
        d.control = false;
        d.rank = kRankStamp;
        d.show = [](const Image& image) -> FieldValue {
            std::string text;
            // Two bytes make one word, read big-endian and joined by single spaces. For example,
            // bytes 0x12 0x34 give "1234".
            for (std::size_t i = field::kBankStamp; i < kImageSize; i += 2) {
                text += (text.empty() ? "" : " ") +
                        Hex(static_cast<unsigned>(image[i] << 8 | image[i + 1]), 4);
            }
            return text;
        };
        // Text that ParseStamp accepts is rewritten in the shown form, so differently written
        // stamps compare equal.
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
            // Each parsed word goes back big-endian at kBankStamp + 2k, the reverse of show.
            for (std::size_t k = 0; k < words->size(); ++k) {
                WriteBigEndian(image, field::kBankStamp + 2 * k, 2, (*words)[k]);
            }
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    {
        // This field is read-only and derived: HasValidStamp checks the stamp against the data.
        Def d{"stamp_matches", g, {stamp}, {}, {}, "true when the stamp matches the data"};
        d.label = "Bank Stamp Matches";
        d.type = ValueType::Boolean;
        d.show = [](const Image& image) -> FieldValue { return HasValidStamp(image); };
        t.push_back(std::move(d));
    }
    {
        // The field has an empty span list and its own group. With inDiff off, its changes are not
        // listed as a field difference.
        Def d{"other_bytes",
              "Other bytes",
              {},
              {},
              {},
              "the bytes no other key shows that differ from the start configuration, as "
              "0x0E0: 31 32; 0x400: A5 (empty for none); setting it makes every such byte so"};
        d.label = "Other Bytes";
        d.control = false;
        d.rank = kRankOtherBytes;
        d.inDiff = false;
        d.show = [](const Image& image) -> FieldValue { return OtherBytesText(image); };
        // Parsed runs are reformatted so that differently written lists of the same bytes compare
        // equal.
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

} // namespace led::detail

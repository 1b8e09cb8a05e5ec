// SPDX-License-Identifier: GPL-3.0-or-later
// What a table holds that the window's own rules never make. A table of zeros, of
// random bytes or of 0xFF (an erased receiver's read) has a model text that is not
// ours, a band or synthesizer values no band gives, and capcodes nobody chose;
// sending it would leave the receiver deaf or listening to strangers.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capcode.h"
#include "fields.h"
#include "fieldtable.h"
#include "synth.h"

namespace led {

namespace {

using detail::Def;
using detail::Span;

// Formats value as zero-padded uppercase hex at least digits wide: Hex(0x0F, 2) gives "0F" and
// Hex(0x12345, 6) gives "012345".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Gives the span's bytes as space-separated hex pairs, for example "12 AB" for two bytes. The
// checks compare two images over a span by comparing these strings, and the same strings go into
// the messages. A zero-length span gives "".
std::string HexBytes(const Image& image, const Span& span) {
    std::string text;
    for (std::size_t i = 0; i < span.length; ++i) {
        text += (i == 0 ? "" : " ") + Hex(image[span.offset + i], 2);
    }
    return text;
}

// A text of the image as it can be printed: other bytes as \xNN.
std::string Printable(const Image& image, std::size_t at, std::size_t max) {
    std::string text;
    // Stops at the first zero byte or after max bytes, whichever comes first. It does not check
    // bounds, so at + max must lie within the image.
    for (std::size_t i = 0; i < max && image[at + i] != 0; ++i) {
        const unsigned char c = image[at + i];
        text += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\x" + Hex(c, 2);
    }
    return text;
}

void CheckModel(const Image& image, std::vector<std::string>& problems) {
    if (!IsOwnModel(image)) {
        problems.push_back("model: '" + Printable(image, field::kModelText, field::kModelTextSize) +
                           "' is not this model's text ('" + std::string(kModelText) +
                           "'): the window takes only the capcodes and frequency of such a table");
    }
}

void CheckSynthesizer(const Image& image, std::vector<std::string>& problems) {
    // The band byte picks the row of kBands that every later step of this check needs. An
    // out-of-range code therefore ends the check after one message.
    const std::size_t band = image[field::kBandIndex];
    if (band >= kBands.size()) {
        problems.push_back("band: code " + std::to_string(band) +
                           " is none of the window's bands (0 to " +
                           std::to_string(kBands.size() - 1) + ")");
        return;
    }
    const Band& row = kBands[band];
    // Each row's defaults start at the PLLR bytes, so the control byte's default sits at
    // kSynthControl - kPllr within defaults.
    if (image[field::kSynthControl] != row.defaults[field::kSynthControl - field::kPllr]) {
        problems.push_back("frequency: the synthesizer control byte at 0x00F is 0x" +
                           Hex(image[field::kSynthControl], 2) + ", not the band's 0x" +
                           Hex(row.defaults[field::kSynthControl - field::kPllr], 2));
    }
    const std::uint32_t bandPllr =
        static_cast<std::uint32_t>(row.defaults[0] << 16 | row.defaults[1] << 8 | row.defaults[2]);
    if (Pllr(image) != bandPllr) {
        problems.push_back("pllr: " + Hex(Pllr(image), 6) + " is not the band's " +
                           Hex(bandPllr, 6) + " (the window never changes it within a band)");
        // The channel step below is derived from PLLR, so a foreign PLLR would make the frequency
        // and PLLN comparisons meaningless.
        return;
    }
    const std::uint32_t step = ChannelStep(row.mult, bandPllr);
    const auto frequency = ShownFrequency(image, step);
    // Round trip on a copy: the frequency the window would show is entered again as text through
    // the window's own entry path. A table that is refused, or that gives different PLLN bytes,
    // could not have been written by the window. A missing frequency is entered as 0.
    Image again = image;
    const FrequencyEntry entry =
        EnterFrequency(again, row.caption, row.mult, step, std::to_string(frequency.value_or(0)));
    if (entry.result != FrequencyResult::Stored) {
        problems.push_back("frequency: " + std::to_string(frequency.value_or(0)) + ": " +
                           entry.message);
    } else if (PllnWord(again) != PllnWord(image)) {
        problems.push_back("plln: " + Hex(PllnWord(image), 8) + " does not follow from frequency " +
                           std::to_string(*frequency) + " (the window stores " +
                           Hex(PllnWord(again), 8) + ")");
    }
}

void CheckCapcodes(const Image& image, std::vector<std::string>& problems) {
    for (std::size_t i = 0; i < field::kCapcodeCount; ++i) {
        const std::string key = "capcode." + std::to_string(i + 1);
        // The second byte of each capcode record carries the flag bits; mask 0xA0 tests bits 7 and
        // 5 together.
        const std::uint8_t high = image[field::CapcodeRecord(i) + 1];
        if ((high & 0xA0) != 0) {
            problems.push_back(key + ": its record's byte 0x" + Hex(high, 2) +
                               " sets bits 7 or 5, which the window leaves 0");
        }
        const CapcodeWord record = ReadRecord(image, i);
        // A short record's number is its word minus kShortBase. Words below the base are reported,
        // and so are numbers from kShortLimit up to the start of the long capcodes.
        if (!record.longFlag) {
            if (record.word < kShortBase) {
                problems.push_back(key + ": the word 0x" + Hex(record.word, 6) +
                                   " lies below the short capcodes (0x008000 is 0000000)");
            } else if (record.word - kShortBase >= kShortLimit) {
                problems.push_back(key + ": " + std::to_string(record.word - kShortBase) +
                                   " lies in the gap between the short capcodes (to " +
                                   std::to_string(kShortLimit - 1) + ") and the long ones (from " +
                                   std::to_string(kLongFirst) + ")");
            }
            continue;
        }
        // A long capcode occupies the records at i and i + 1, with i even. Each odd record with
        // its long flag set is skipped here because it is judged as the second word of the pair
        // before it.
        if (i % 2 == 1) {
            continue; // the second word of a long capcode, checked with the first
        }
        const CapcodeWord next = ReadRecord(image, i + 1);
        const std::string words = "0x" + Hex(record.word, 6) + " 0x" + Hex(next.word, 6);
        const auto number = DecodeLongCapcode(record.word, next.word);
        if (!number) {
            problems.push_back(key + ": the long record pair " + words + " decodes to no capcode");
            continue;
        }
        // The decoded number is encoded again. The pair must match that encoding exactly, and the
        // second record must be flagged long as well, so only the window's one form for each
        // number passes.
        const CapcodeEncoding encoding = EncodeCapcode(*number);
        if (encoding.kind != CapcodeEncoding::Long || encoding.w1 != record.word ||
            encoding.w2 != next.word || !next.longFlag) {
            problems.push_back(key + ": the long record pair " + words +
                               " is not how the window stores " + std::to_string(*number));
        }
    }
}

void CheckNibbleMask(const Image& image, std::vector<std::string>& problems) {
    Image again = image;
    // Recomputes the mask on a copy from the capcodes that are on. It compares the mask and
    // kNibbleMaskCopies further copies, two bytes each, four bytes apart: with two copies, at +0,
    // +4 and +8. Only the first mismatch is reported.
    UpdateNibbleMask(again, ShownCapcodeNumbers(again));
    for (std::size_t k = 0; k <= field::kNibbleMaskCopies; ++k) {
        const Span span{field::kNibbleMask + 4 * k, 2};
        if (HexBytes(again, span) != HexBytes(image, span)) {
            problems.push_back("nibble_mask: " + HexBytes(image, span) + " at 0x" +
                               Hex(static_cast<unsigned>(span.offset), 3) +
                               " does not follow from the capcodes that are on (" +
                               HexBytes(again, span) + ")");
            return;
        }
    }
}

// Every other field: its shown value, stored again by the window's rule, must be
// accepted and give the bytes the table holds.
void CheckFields(const Image& image, std::vector<std::string>& problems) {
    for (const Def& d : detail::Table()) {
        // Fields that are skipped: those with no setter, those judged by the checks above, the
        // stamp and other-bytes ranks, and any field whose follows hook says its bytes derive from
        // the rest of the image.
        const bool ownCheck = d.key == "band" || d.key == "frequency" ||
                              d.key.rfind("capcode.", 0) == 0 || d.key.rfind("pair.", 0) == 0;
        if (!d.set || ownCheck || d.rank == detail::kRankStamp ||
            d.rank == detail::kRankOtherBytes || (d.follows && d.follows(image))) {
            continue;
        }
        const FieldValue shown = d.show(image);
        // A field that shows no value has nothing to store again.
        if (std::holds_alternative<std::nullptr_t>(shown)) {
            continue;
        }
        Image again = image;
        // A field's again hook, where present, replaces storing its shown text through set.
        const auto refused = d.again ? d.again(again) : d.set(again, ValueText(shown));
        if (refused) {
            problems.push_back(d.key + ": " + ValueText(shown) + " is refused by the window (" +
                               refused->text + ")");
            continue;
        }
        // shownSpans, where given, picks the spans that hold the shown value for this image. At
        // most one mismatch is reported per field.
        for (const Span& span : d.shownSpans ? d.shownSpans(image) : d.spans) {
            if (HexBytes(again, span) != HexBytes(image, span)) {
                problems.push_back(d.key + ": the window stores " + detail::Said(shown) + " as " +
                                   HexBytes(again, span) + " at 0x" +
                                   Hex(static_cast<unsigned>(span.offset), 3) + ", not " +
                                   HexBytes(image, span));
                break;
            }
        }
    }
}

} // namespace

std::vector<std::string> TableProblems(const Image& image) {
    // Runs the checks in a fixed order, so messages appear model first, then synthesizer,
    // capcodes, nibble mask and other fields. Each check works on copies, and the image is never
    // changed. An empty result means no check found anything.
    std::vector<std::string> problems;
    CheckModel(image, problems);
    CheckSynthesizer(image, problems);
    CheckCapcodes(image, problems);
    CheckNibbleMask(image, problems);
    CheckFields(image, problems);
    return problems;
}

} // namespace led

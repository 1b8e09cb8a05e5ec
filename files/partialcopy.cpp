// SPDX-License-Identifier: GPL-3.0-or-later
// The partial copy from data of a sibling receiver model, the same on every platform.
#include <algorithm>

#include "tablefile.h"

namespace led {
namespace {

struct Span {
    std::size_t offset;
    std::size_t length;
};

// The fields that mean the same in the data of a sibling receiver model.
constexpr Span kCapcodeAndFrequency[] = {
    {field::kBandIndex, 1},
    {field::kPllr, 8}, // PLLR, synthesizer control byte, PLLN
    {field::kPolarity, 1},
    {field::kOnBits9to16, 2}, // both ON-flag bytes
    {field::kCapcodeRecords, field::kCapcodeCount* field::kCapcodeRecordSize},
    {field::kSequentialLock, 1},
    {field::kLongPairBits, 1},
};

} // namespace

std::string ForeignFileText(const std::string& path) {
    return "The [" + path +
           "] is not correct format for Vantorelix LED sign, copy capcode and frequency Only !";
}

void CopyCapcodeAndFrequency(Image& image, const Image& source) {
    for (const Span& span : kCapcodeAndFrequency) {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(span.offset), span.length,
                    image.begin() + static_cast<std::ptrdiff_t>(span.offset));
    }
    WriteModelText(image);
}

} // namespace led

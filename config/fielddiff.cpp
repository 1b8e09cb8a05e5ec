// SPDX-License-Identifier: GPL-3.0-or-later
// What differs between two images, by field and then by byte range.
#include <algorithm>
#include <array>

#include "fields.h"
#include "fieldtable.h"

namespace led {

using detail::Def;
using detail::Span;
using detail::Table;

// Works in two passes: first each field marked inDiff whose shown value differs is recorded and
// its byte spans marked as explained, then every differing byte outside those spans is gathered
// into inclusive ranges.
ImageDiff DiffImages(const Image& a, const Image& b) {
    ImageDiff diff;
    // Marks bytes already accounted for by a differing field, so one change is not reported twice.
    // Spans of fields that show the same value stay unmarked, so their raw byte differences still
    // appear as ranges.
    std::array<bool, kImageSize> explained{};
    for (const Def& d : Table()) {
        if (!d.inDiff) {
            continue;
        }
        FieldValue va = d.show(a);
        FieldValue vb = d.show(b);
        if (va == vb) {
            continue;
        }
        diff.fields.push_back({d.key, d.label, std::move(va), std::move(vb)});
        for (const Span& span : d.spans) {
            std::fill_n(explained.begin() + static_cast<std::ptrdiff_t>(span.offset), span.length,
                        true);
        }
    }
    for (std::size_t o = 0; o < kImageSize; ++o) {
        if (a[o] == b[o] || explained[o]) {
            continue;
        }
        // Extends the last range only when this offset directly follows it. For example, differing
        // offsets 5, 6, 7 and 10 give the ranges {5,7} and {10,10}.
        if (!diff.bytes.empty() && diff.bytes.back().last + 1 == o) {
            diff.bytes.back().last = o;
        } else {
            diff.bytes.push_back({o, o});
        }
    }
    return diff;
}

// A field with a control wins over one without. Among fields with a control, the lowest rank wins;
// the strict less-than keeps the earlier table entry on a tie.
std::string ChangedFieldLabel(const Image& before, const Image& after) {
    const Def* changed = nullptr;
    const Def* derived = nullptr;
    for (const Def& d : Table()) {
        if (!d.inDiff || d.show(before) == d.show(after)) {
            continue;
        }
        if (!d.control) {
            // Keeps only the first field without a control in table order, as the fallback.
            derived = derived != nullptr ? derived : &d;
        } else if (changed == nullptr || d.rank < changed->rank) {
            changed = &d; // the first of the lowest rank, in the table's order
        }
    }
    if (changed == nullptr) {
        changed = derived;
    }
    return changed != nullptr ? changed->label : std::string();
}

} // namespace led

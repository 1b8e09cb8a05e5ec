// SPDX-License-Identifier: GPL-3.0-or-later
// The "Features" group: the sequential lock, the out-of-range time-out and the
// read password.
#include <string>

#include "fielddefs.h"
#include "settings.h"

namespace led::detail {

void AddFeatures(std::vector<Def>& t) {
    const std::string g = "Features";
    // Both one-byte counters share the show and set code below. Their position in numbers is the
    // selector that EnterFeatureNumber uses to tell them apart.
    struct Number {
        const char* key;
        const char* label;
        std::size_t offset;
        const char* unit;
        std::int32_t max;
    };
    const Number numbers[] = {{"sequential_lock", "Sequential Lock", field::kSequentialLock,
                               "seconds", kMaxSequentialLock},
                              {"out_of_range_time", "Out Of Range Time Out", field::kOutOfRangeTime,
                               "minutes", kMaxOutOfRangeTime}};
    for (int selector = 0; selector < 2; ++selector) {
        const auto [key, label, offset, unit, max] = numbers[selector];
        Def d{key, g, Bytes({offset}), {}, {}, std::string(unit) + ", 0 to " + std::to_string(max)};
        d.label = label;
        d.type = ValueType::Integer;
        // The byte is shown as stored, so a value above max still reads back as-is, anywhere from
        // 0 to 255.
        d.show = [offset = offset](const Image& image) -> FieldValue {
            return static_cast<std::int64_t>(image[offset]);
        };
        d.set = [selector, key = std::string(key)](
                    Image& image, std::string_view value) -> std::optional<Refusal> {
            if (value.empty()) {
                return NoValue(key);
            }
            // EnterFeatureNumber does the range check and the store. Only a Refused result becomes
            // a refusal; any other result counts as success.
            const NumberEntry entry = EnterFeatureNumber(image, selector, value);
            if (entry.result == NumberEntry::Refused) {
                return entry.notice;
            }
            return std::nullopt;
        };
        t.push_back(std::move(d));
    }
    // The span covers kReadPasswordMax+1 bytes, one more than the longest text. The shownSpans
    // below narrows that to the bytes TextBytes counts, so bytes past the text stay out of view.
    t.push_back(Password("read_password", "Read Password", g,
                         {{field::kReadPassword, field::kReadPasswordMax + 1}},
                         field::kReadPasswordMax, ReadPassword, StoreReadPassword, NumericKeys));
    t.back().values = "up to " + std::to_string(field::kReadPasswordMax) + " digits and full stops";
    t.back().shownSpans = [](const Image& image) {
        return std::vector<Span>{{field::kReadPassword,
                                  TextBytes(image, field::kReadPassword, field::kReadPasswordMax)}};
    };
}

} // namespace led::detail

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>

#include "capcode.h"

namespace {

using led::Image;

std::array<std::uint8_t, 3> RecordBytes(const Image& image, std::size_t i) {
    const std::size_t at = 0xA0 + 4 * i;
    return {image[at + 1], image[at + 2], image[at + 3]};
}

// Every boundary of the number line: record bytes of both records of pair 0 and
// the number shown back.
TEST(Capcode, BoundaryTable) {
    using B = std::array<std::uint8_t, 3>;
    struct Case {
        std::uint64_t typed;
        bool stored;
        B first, second; // record 0 and record 1 after the store
        const char* shown;
    };
    const B untouched{0x13, 0x56, 0x80}; // record 1 of the start image (1234560)
    const Case cases[] = {
        {0, true, {0x00, 0x80, 0x00}, untouched, "0000000"},
        {1234567, true, {0x13, 0x56, 0x87}, untouched, "1234567"},
        {2031614, true, {0x1F, 0x7F, 0xFE}, untouched, "2031614"},
        {2031615, false, {}, {}, nullptr}, // the gap stores nothing
        {2101248, false, {}, {}, nullptr},
        {2101249, true, {0x40, 0x00, 0x01}, {0x5F, 0xFF, 0xFE}, "0002101249"},
        {1075843072, true, {0x40, 0x80, 0x00}, {0x5F, 0x7F, 0xFF}, "1075843072"},
        {1075843073, true, {0x40, 0x00, 0x01}, {0x5E, 0x00, 0x01}, "1075843073"},
        {3223326720, true, {0x40, 0x80, 0x00}, {0x5F, 0x00, 0x00}, "3223326720"},
        {3223326721, true, {0x5F, 0x80, 0x01}, {0x5E, 0x00, 0x01}, "3223326721"},
        {4291000000, true, {0x5F, 0xE6, 0xC0}, {0x5E, 0x7F, 0x47}, "4291000000"},
        {4291000001, false, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Image image = led::StartImage();
        const Image before = image;
        led::StoreCapcode(image, 0, c.typed, /*pairLong=*/true);
        if (!c.stored) {
            EXPECT_EQ(RecordBytes(image, 0), RecordBytes(before, 0));
            EXPECT_EQ(RecordBytes(image, 1), RecordBytes(before, 1));
            continue;
        }
        EXPECT_EQ(RecordBytes(image, 0), c.first);
        EXPECT_EQ(RecordBytes(image, 1), c.second);
        EXPECT_EQ(led::ShowCapcode(image, 0).text, c.shown);
        EXPECT_EQ(image[0xA0], 0x80); // byte 0 of the record is never touched
    }
}

TEST(Capcode, DecodeAfterEncodeGivesTheNumberTyped) {
    std::mt19937_64 random(2026);
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
        {0, 2031614},
        {2101249, 1075843072},
        {1075843073, 3223326720},
        {3223326721, 4291000000},
    };
    for (const auto& [lo, hi] : ranges) {
        std::vector<std::uint64_t> values{lo, lo + 1, hi - 1, hi};
        std::uniform_int_distribution<std::uint64_t> pick(lo, hi);
        for (int k = 0; k < 2000; ++k) {
            values.push_back(pick(random));
        }
        for (std::uint64_t v : values) {
            Image image = led::StartImage();
            led::StoreCapcode(image, 6, v, true);
            const auto shown = led::ShowCapcode(image, 6);
            ASSERT_TRUE(shown.number) << v;
            ASSERT_EQ(*shown.number, v);
        }
    }
}

TEST(Capcode, ShortRecordBelowTheBaseShowsTheUnsignedWrap) {
    Image image = led::StartImage();
    led::WriteRecord(image, 3, {0x7FFF, false});
    EXPECT_EQ(led::ShowCapcode(image, 3).text, "4294967295");
}

TEST(Capcode, LongRecordsThatMatchNoFormShowTheirRawWords) {
    Image image = led::StartImage();
    led::WriteRecord(image, 4, {0x010000, true});
    led::WriteRecord(image, 5, {0x000005, true});
    const auto view = led::ShowCapcode(image, 4);
    EXPECT_EQ(view.kind, led::CapcodeView::Invalid);
    EXPECT_EQ(view.text, "010000:000005");
    EXPECT_FALSE(view.number);
    // The second member of a long pair is left as it was.
    EXPECT_EQ(led::ShowCapcode(image, 5).kind, led::CapcodeView::Unchanged);
}

TEST(Capcode, OnBitsFollowThePair) {
    Image image = led::StartImage(); // #1 and #2 on
    // A short number in the first field of a long pair switches the partner off.
    led::StoreCapcode(image, 0, 7, true);
    EXPECT_TRUE(led::CapcodeOn(image, 0));
    EXPECT_FALSE(led::CapcodeOn(image, 1));
    // A long number carries the first member's ON bit to the second.
    led::StoreCapcode(image, 0, 2101249, true);
    EXPECT_TRUE(led::CapcodeOn(image, 1));
    // In a short pair the partner keeps its bit.
    led::StoreCapcode(image, 0, 5, false);
    EXPECT_TRUE(led::CapcodeOn(image, 1));
    // Capcodes 9..16 use the byte at 0x62.
    led::SetCapcodeOn(image, 9, true);
    EXPECT_EQ(image[0x62], 0x02);
    EXPECT_EQ(image[0x63], 0x03);
}

TEST(Capcode, LongNumbersNeverSpillFromASecondMember) {
    Image image = led::StartImage();
    const Image before = image;
    led::StoreCapcode(image, 15, 2101249, true); // record 16 would lie past the table
    led::StoreCapcode(image, 3, 3000000000, true);
    EXPECT_EQ(image, before);
}

TEST(Capcode, NibbleMaskOfTheStartImage) {
    Image image = led::StartImage();
    std::array<std::optional<std::uint64_t>, 16> shown;
    for (std::size_t i = 0; i < 16; ++i) {
        shown[i] = led::ShowCapcode(image, i).number;
    }
    image[0x82] = image[0x83] = 0xEE;
    led::UpdateNibbleMask(image, shown);
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(image[0x82 + 4 * k], 0x01) << k;
        EXPECT_EQ(image[0x83 + 4 * k], 0x00) << k;
        EXPECT_EQ(image[0x80 + 4 * k], 0x20 + k); // the first two bytes are left alone
    }
    // A capcode ending in nibble k sets bit k: 0x35 -> k = 3.
    led::SetCapcodeOn(image, 12, true);
    shown[12] = 0x35;
    led::UpdateNibbleMask(image, shown);
    EXPECT_EQ(image[0x83], 0x08);
    EXPECT_EQ(image[0x9F], 0x08);
}

TEST(Capcode, LimitDependsOnThePairAndTheMember) {
    EXPECT_EQ(led::CapcodeLimit(0, true), 4291000000u);
    EXPECT_EQ(led::CapcodeLimit(1, true), 2031615u);
    EXPECT_EQ(led::CapcodeLimit(2, false), 2031615u);
}

// What the end of an entry refuses: a number the key rule let through but that
// stores nothing. Everything else is the key rule's, or stores.
TEST(Capcode, EntryEndRefusesOnlyNumbersThatStoreNothing) {
    const struct {
        const char* text;
        std::size_t field;
        bool pairLong;
        bool refused;
    } cases[] = {
        {"2031614", 6, false, false},   {"2031615", 6, false, true},
        {"2031615", 7, false, true},    {"2031615", 4, true, true},
        {"2101248", 4, true, true},     {"2101249", 4, true, false},
        {"4291000000", 4, true, false}, {"0", 4, true, false},
        {"", 6, false, false},          {"12a", 6, false, false},
        {"4291000001", 4, true, false}, {"2031616", 6, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto refused = led::CheckCapcodeEnd(c.text, c.field, c.pairLong);
        EXPECT_EQ(refused.has_value(), c.refused);
        if (refused) {
            EXPECT_EQ(refused->kind, led::MessageKind::Plain);
            EXPECT_TRUE(refused->text.starts_with(std::string(c.text) + " is no capcode"));
        }
    }
}

// The saved table puts back exactly what typing changes, and nothing else.
TEST(Capcode, SavedTablePutsBackRecordsOnBitsAndNibbleMasks) {
    Image image = led::StartImage();
    const led::CapcodeTable table = led::SaveCapcodeTable(image);
    const Image before = image;
    led::StoreCapcode(image, 0, 3000000, true);
    led::SetCapcodeOn(image, 9, true);
    led::UpdateNibbleMask(image, {});
    image[0x80] = 0x55; // not interpreted, and not the table's
    led::RestoreCapcodeTable(image, table);
    for (std::size_t o = 0; o < image.size(); ++o) {
        EXPECT_EQ(image[o], o == 0x80 ? 0x55 : before[o]) << o;
    }
}

} // namespace

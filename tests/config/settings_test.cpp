// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "settings.h"

namespace {

using led::Image;
using led::PeriodEntry;

// Each case gives the text and what ParseWholeNumber must return, with an empty optional meaning
// refused. A leading zero or one sign is accepted. A second sign, a fraction, a leading space and
// a value too large for 32 bits are all refused.
TEST(Settings, WholeNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {{"65000", 65000}, {"0", 0},   {"007", 7},          {"-3", -3},
                          {"+5", 5},        {"-1", -1}, {"abc", {}},         {"", {}},
                          {"1.5", {}},      {" 5", {}}, {"99999999999", {}}, {"+-1", {}}};
    for (const Case& c : cases) {
        EXPECT_EQ(led::ParseWholeNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

// 65000 is 0xFDE8, so its low byte 0xE8 goes to 0x833 and its high byte 0xFD to 0x834. A nonzero
// delay sets the byte at 0x82C to 1, and storing 0 clears all three bytes again.
TEST(Settings, MessageDelayIsLittleEndianWithItsSwitch) {
    Image image = led::StartImage();
    led::StoreMessageDelay(image, 65000);
    EXPECT_EQ(image[0x833], 0xE8);
    EXPECT_EQ(image[0x834], 0xFD);
    EXPECT_EQ(image[0x82C], 0x01);
    EXPECT_EQ(led::MessageDelay(image), 65000);
    led::StoreMessageDelay(image, 0);
    EXPECT_EQ(image[0x833], 0x00);
    EXPECT_EQ(image[0x834], 0x00);
    EXPECT_EQ(image[0x82C], 0x00);
}

// The count is the period divided by the pre-scaler's step of code × 0.1 s, cut down rather than
// rounded, and it must fit in one byte. For example "1.55" at code 1 is 15.5 steps, stored as 15.
// "49" at code 50 is 49 / 5 = 9.8 steps, stored as 9. 255 steps is the largest period, so "25.6"
// at code 1 and "1276" at code 50 are too large. Any digits past the last allowed value, even
// "25.50000001", are too large.
TEST(Settings, PeriodEntries) {
    struct Case {
        const char* text;
        unsigned code;
        PeriodEntry::Result result;
        unsigned count;
    };
    const Case cases[] = {
        {"1.55", 1, PeriodEntry::Stored, 15},
        {"25.5", 1, PeriodEntry::Stored, 255},
        {"25.6", 1, PeriodEntry::TooLarge, 0},
        {"25.50", 1, PeriodEntry::Stored, 255},
        {"255", 10, PeriodEntry::Stored, 255},
        {"256", 10, PeriodEntry::TooLarge, 0},
        {"1275", 50, PeriodEntry::Stored, 255},
        {"1276", 50, PeriodEntry::TooLarge, 0},
        {"2550", 100, PeriodEntry::Stored, 255},
        {"2551", 100, PeriodEntry::TooLarge, 0},
        {"5100", 200, PeriodEntry::Stored, 255},
        {"5101", 200, PeriodEntry::TooLarge, 0},
        {"6375", 250, PeriodEntry::Stored, 255},
        {"6376", 250, PeriodEntry::TooLarge, 0},
        {"0", 1, PeriodEntry::Stored, 0},
        {".5", 1, PeriodEntry::Stored, 5},
        {"3.", 10, PeriodEntry::Stored, 3},
        {"49", 50, PeriodEntry::Stored, 9},
        {"", 1, PeriodEntry::Empty, 0},
        {".", 1, PeriodEntry::NotNumber, 0},
        {"1.2.3", 1, PeriodEntry::NotNumber, 0},
        {"1a", 1, PeriodEntry::NotNumber, 0},
        {"25.50000001", 1, PeriodEntry::TooLarge, 0},
        {"99999999999999999999", 250, PeriodEntry::TooLarge, 0},
    };
    for (const Case& c : cases) {
        const PeriodEntry entry = led::ParsePeriod(c.text, c.code);
        EXPECT_EQ(entry.result, c.result) << c.text << " at " << c.code;
        EXPECT_EQ(entry.count, c.count) << c.text << " at " << c.code;
    }
}

// Runs all 256 counts for every listed pre-scaler code. Whatever PeriodText shows must parse back
// to the same count, so rendering and parsing can never drift apart.
TEST(Settings, EveryShownPeriodTypedBackStoresTheSameCount) {
    for (unsigned code : led::kPreScalerCodes) {
        for (unsigned count = 0; count <= 255; ++count) {
            const std::string shown = led::PeriodText(count, code);
            const PeriodEntry entry = led::ParsePeriod(shown, code);
            ASSERT_EQ(entry.result, PeriodEntry::Stored) << shown;
            ASSERT_EQ(entry.count, count) << shown << " at " << code;
        }
    }
    EXPECT_EQ(led::PeriodText(10, 1), "1");
    EXPECT_EQ(led::PeriodText(15, 1), "1.5");
    EXPECT_EQ(led::PeriodText(255, 250), "6375");
    EXPECT_EQ(led::MaxPeriodText(1), "25.5");
    EXPECT_EQ(led::MaxPeriodText(10), "255");
}

// Each case puts a count in the byte at 0x1E0 + 4, converts it between two pre-scaler codes and
// checks the new count. In the last case, 1 count at code 250 is 25 s, which becomes 250 counts of
// 0.1 s. In the third case the result is capped at 255.
TEST(Settings, PreScalerConversions) {
    struct Case {
        unsigned from, to;
        std::uint8_t before, after;
    };
    const Case cases[] = {
        {1, 10, 15, 1},   // 1.5 s -> 1 s
        {1, 10, 10, 1},   // 1 s stays 1 s
        {10, 1, 30, 255}, // 30 s -> the longest 0.1 s period, 25.5 s
        {10, 10, 77, 77}, // the same pre-scaler changes nothing
        {0, 10, 200, 0},  // a code of 0 makes every period 0
        {250, 1, 1, 250},
    };
    for (const Case& c : cases) {
        Image image = led::StartImage();
        image[0x1E0 + 4] = c.before;
        led::ConvertPeriods(image, c.from, c.to);
        EXPECT_EQ(image[0x1E0 + 4], c.after) << c.from << " -> " << c.to;
    }
}

// Password 1 is a length byte at 0x7C6 followed by ten character bytes ending at 0x7D0. Password
// 2's length byte comes right after, at 0x7D1.
TEST(Settings, FunctionPasswordLayouts) {
    Image image = led::StartImage();
    image[0x7D1] = 3;
    led::StoreFunctionPassword(image, 1, "ABCDEFGHIJ");
    EXPECT_EQ(image[0x7C6], 10);
    EXPECT_EQ(image[0x7C7], 'A');
    EXPECT_EQ(image[0x7D0], 'J');
    EXPECT_EQ(image[0x7D1], 3); // no zero byte spills into password 2's length
    EXPECT_EQ(led::FunctionPassword(image, 1), "ABCDEFGHIJ");

    // A shorter password writes its length, its characters and one zero byte after them. Here that
    // zero lands at 0x7C9, and the bytes after it are left alone.
    led::StoreFunctionPassword(image, 1, "xy");
    EXPECT_EQ(image[0x7C6], 2);
    EXPECT_EQ(image[0x7C9], 0x00);
    EXPECT_EQ(image[0x7CA], 'D'); // the rest of the field keeps its bytes
    EXPECT_EQ(led::FunctionPassword(image, 1), "xy");

    led::StoreFunctionPassword(image, 2, "");
    EXPECT_EQ(image[0x7D1], 0);
    EXPECT_EQ(image[0x7D2], 0x00);

    // A length above 10 from a file shows the field's ten characters, no more.
    image[0x7C6] = 200;
    led::StoreFunctionPassword(image, 2, "PQRSTUVWXY");
    for (int i = 0; i < 10; ++i) {
        image[0x7C7 + i] = static_cast<std::uint8_t>('a' + i);
    }
    EXPECT_EQ(led::FunctionPassword(image, 1), "abcdefghij");
}

// The read password starts at 0x83C and is ended by a zero byte. "12" stored over "1234567" writes
// only '1', '2' and that zero, leaving the old "4567" behind it.
TEST(Settings, ReadPasswordLayouts) {
    Image image = led::StartImage();
    led::StoreReadPassword(image, "1234567");
    led::StoreReadPassword(image, "12");
    const std::uint8_t expected[] = {'1', '2', 0, '4', '5', '6', '7', 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(image[0x83C + i], expected[i]) << i;
    }
    EXPECT_EQ(led::ReadPassword(image), "12");

    // A full ten characters puts the ending zero at 0x83C + 10 = 0x846.
    led::StoreReadPassword(image, "0123456789");
    EXPECT_EQ(image[0x846], 0x00);
    EXPECT_EQ(image[0x847], 0xFF); // the next field is never reached
    EXPECT_EQ(led::ReadPassword(image), "0123456789");

    led::StoreReadPassword(image, "");
    EXPECT_EQ(image[0x83C], 0x00);
    EXPECT_EQ(led::ReadPassword(image), "");

    for (int i = 0; i < 11; ++i) {
        image[0x83C + i] = '9'; // no zero byte at all: ten characters are shown
    }
    EXPECT_EQ(led::ReadPassword(image), "9999999999");
}

// Each selector maps a value to its position in a fixed list. A value not in the list gives
// nullopt, not an index.
TEST(Settings, SelectorCodes) {
    EXPECT_EQ(led::BaudIndex(25), 3u);
    EXPECT_EQ(led::BaudIndex(26), std::nullopt);
    EXPECT_EQ(led::ParityIndex('E'), 2u);
    EXPECT_EQ(led::ParityIndex(0x00), std::nullopt);
    EXPECT_EQ(led::PreScalerIndex(250), 5u);
    EXPECT_EQ(led::PreScalerIndex(0), std::nullopt);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The controls' rules on the image, as both the window and the command-line
// companion run them: what is refused with which message, and what is stored.
#include <gtest/gtest.h>

#include "capcode.h"
#include "serialtext.h"
#include "settings.h"
#include "synth.h"

namespace {

using led::Image;
using led::MessageKind;
using led::Notice;

TEST(Rules, NumericFields) {
    struct Case {
        const char* text;
        int maximum;
        led::NumberEntry::Result result;
        int value;
        Notice notice;
    };
    const Notice numeric{MessageKind::Plain, "Please insert a numeric!"};
    const Notice range255{MessageKind::Trv, "Please insert a number between 0 and 255 !"};
    const Case cases[] = {
        {"", 255, led::NumberEntry::Empty, 0, {}},
        {"255", 255, led::NumberEntry::Accepted, 255, {}},
        {"007", 255, led::NumberEntry::Accepted, 7, {}},
        {"+5", 255, led::NumberEntry::Accepted, 5, {}},
        {"256", 255, led::NumberEntry::Refused, 0, range255},
        {"-5", 255, led::NumberEntry::Refused, 0, range255},
        {"-1", 255, led::NumberEntry::Refused, 0, numeric}, // the conversion's own "no number"
        {"abc", 255, led::NumberEntry::Refused, 0, numeric},
        {"1.5", 255, led::NumberEntry::Refused, 0, numeric},
        {"99999999999", 255, led::NumberEntry::Refused, 0, numeric},
        {"65001",
         65000,
         led::NumberEntry::Refused,
         0,
         {MessageKind::Trv, "Please insert a number between 0 and 65000 !"}},
    };
    for (const Case& c : cases) {
        const led::NumberEntry entry = led::AcceptNumber(c.text, c.maximum);
        EXPECT_EQ(entry.result, c.result) << c.text;
        if (c.result == led::NumberEntry::Accepted) {
            EXPECT_EQ(entry.value, c.value) << c.text;
        }
        if (c.result == led::NumberEntry::Refused) {
            EXPECT_EQ(entry.notice, c.notice) << c.text;
        }
    }
}

TEST(Rules, FeatureNumbersStoreOnlyWhatIsAccepted) {
    Image image = led::StartImage();
    const Image before = image;
    EXPECT_EQ(led::EnterFeatureNumber(image, 0, "300").result, led::NumberEntry::Refused);
    EXPECT_EQ(image, before);
    EXPECT_EQ(led::EnterFeatureNumber(image, 0, "42").result, led::NumberEntry::Accepted);
    EXPECT_EQ(image[0x1F3], 42);
    EXPECT_EQ(led::EnterFeatureNumber(image, 1, "9").result, led::NumberEntry::Accepted);
    EXPECT_EQ(image[0x006], 9);
    EXPECT_EQ(led::EnterMessageDelay(image, "65000").result, led::NumberEntry::Accepted);
    EXPECT_EQ(image[0x82C], 0x01);
    EXPECT_EQ(image[0x833], 0xE8);
    EXPECT_EQ(image[0x834], 0xFD);
}

TEST(Rules, CapcodeTexts) {
    struct Case {
        const char* text;
        std::size_t i;
        bool pairLong;
        std::optional<Notice> refused;
    };
    const Notice numeric{MessageKind::Plain, "Please insert a numeric!"};
    const Notice shortLimit{MessageKind::Plain,
                            "Please insert a number between 0000007 to 2031615"};
    const Notice longLimit{MessageKind::Plain,
                           "Please insert a number between 0000007 to 4291000000"};
    const Case cases[] = {
        {"", 0, false, std::nullopt},
        {"0", 0, false, std::nullopt},       // no lower limit
        {"2031615", 0, false, std::nullopt}, // passes the limit, stores nothing
        {"2031616", 0, false, shortLimit},
        {"2101249", 0, false, shortLimit},
        {"2101249", 0, true, std::nullopt},
        {"2101249", 1, true, shortLimit}, // the second field of a long pair is never long
        {"4291000000", 2, true, std::nullopt},
        {"4291000001", 2, true, longLimit},
        {"99999999999999999999999", 2, true, longLimit},
        {"12a", 0, false, numeric},
        {"-1", 0, false, numeric},
        {" 1", 0, false, numeric},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(led::CheckCapcodeText(c.text, c.i, c.pairLong), c.refused)
            << c.text << " in field " << c.i;
    }
}

// A display shows a pair Long by its bit or by a long first record.
TEST(Rules, PairShowsLongAndShownNumbers) {
    Image image = led::StartImage();
    EXPECT_FALSE(led::PairShowsLong(image, 0));
    led::StoreCapcode(image, 0, 2101249, true); // long records, bit still 0
    EXPECT_FALSE(led::PairLong(image, 0));
    EXPECT_TRUE(led::PairShowsLong(image, 0));
    led::SetPairLong(image, 3, true);
    EXPECT_TRUE(led::PairShowsLong(image, 3));
    const led::ShownNumbers shown = led::ShownCapcodeNumbers(image);
    EXPECT_EQ(shown[0], 2101249u);
    EXPECT_EQ(shown[1], std::nullopt); // a display leaves the second field alone
    EXPECT_EQ(shown[2], 1u);
}

TEST(Rules, OnBoxCarriesTheBitToALongCapcodesSecondWord) {
    Image image = led::StartImage();
    led::SetPairLong(image, 1, true);
    led::StoreCapcode(image, 2, 3223326721, true);
    led::ClickCapcodeOn(image, 2, true, true, led::ShownCapcodeNumbers(image));
    EXPECT_TRUE(led::CapcodeOn(image, 2));
    EXPECT_TRUE(led::CapcodeOn(image, 3));
    // 1234567, 1234560 and 3223326721 are on: nibbles 8 and 0.
    EXPECT_EQ(image[0x82], 0x01);
    EXPECT_EQ(image[0x83], 0x01);
    EXPECT_EQ(image[0x9E], 0x01);
    EXPECT_EQ(image[0x9F], 0x01);
    led::ClickCapcodeOn(image, 0, false, false, led::ShownCapcodeNumbers(image));
    EXPECT_FALSE(led::CapcodeOn(image, 0));
    EXPECT_TRUE(led::CapcodeOn(image, 3));
}

TEST(Rules, ShortLongChoice) {
    // Long while the first field holds a short number: kept as a short word, the
    // partner's ON bit cleared, the first slot's settings copied to the second.
    Image image = led::StartImage();
    image[0x1F6] = 2;
    image[0x206] = 0x0D;
    image[0x207] = 0x0A;
    led::ChooseShortLong(image, 0, true, led::ShownCapcodeNumbers(image));
    EXPECT_TRUE(led::PairLong(image, 0));
    EXPECT_FALSE(led::CapcodeOn(image, 1));
    EXPECT_EQ(led::ShowCapcode(image, 0).text, "1234567");
    EXPECT_EQ(led::ShowSlot(image, 1).header, "0D;0A;");

    // Short while the first field shows a long number: the bit goes, but the number
    // is stored long again and a display shows the pair Long.
    led::StoreCapcode(image, 0, 2101249, true);
    led::ChooseShortLong(image, 0, false, led::ShownCapcodeNumbers(image));
    EXPECT_FALSE(led::PairLong(image, 0));
    EXPECT_TRUE(led::PairShowsLong(image, 0));
    EXPECT_EQ(led::ShowCapcode(image, 0).text, "0002101249");
}

TEST(Rules, SerialOutputPageStoreCopiesLongPairs) {
    Image image = led::StartImage();
    std::array<led::SlotTexts, 4> groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i] = led::ShowSlot(image, 4 + i);
    }
    groups[0].header = "41;42;";
    groups[1].header = "99;"; // the second of a long pair: overwritten by the copy
    std::array<bool, 8> pairLong{};
    pairLong[2] = true;
    led::StoreSerialOutputPage(image, 1, groups, pairLong);
    EXPECT_EQ(led::ShowSlot(image, 4).header, "41;42;");
    EXPECT_EQ(led::ShowSlot(image, 5).header, "41;42;");
    EXPECT_EQ(led::ShowSlot(image, 0).header, "");
}

TEST(Rules, PeriodsAndPreScaler) {
    Image image = led::StartImage();
    EXPECT_EQ(led::EnterPeriod(image, 3, "1.55", 1).result, led::PeriodEntry::Stored);
    EXPECT_EQ(image[0x1E3], 15);
    EXPECT_EQ(led::EnterPeriod(image, 3, "25.6", 1).result, led::PeriodEntry::TooLarge);
    EXPECT_EQ(image[0x1E3], 15);
    EXPECT_EQ(led::PeriodRefusal(1),
              (Notice{MessageKind::Trv, "Please insert a number between 0 and 25.5"}));
    EXPECT_EQ(led::SelectPreScaler(image, 1, 1), 10u);
    EXPECT_EQ(image[0x1F5], 10);
    EXPECT_EQ(image[0x1E3], 1);                          // 1.5 s in whole seconds
    EXPECT_EQ(led::SelectPreScaler(image, -1, 10), 10u); // no item keeps the factor
    EXPECT_EQ(led::PreScalerLabel(10), "Max.=255 sec");
}

TEST(Rules, CheckBoxesAndSelectors) {
    Image image = led::StartImage();
    led::SetBaudItem(image, 0);
    led::SetLedSignOutput(image, false);
    EXPECT_EQ(image[0x015], 0xFF);
    EXPECT_EQ(image[0x003], 208); // off leaves the rate
    led::SetLedSignOutput(image, true);
    EXPECT_EQ(image[0x015], 0x00);
    EXPECT_EQ(image[0x003], 25);
    led::SetParityItem(image, 2);
    EXPECT_EQ(image[0x017], 'E');
    led::SetPowerUpOutputBit(image, 8, true);
    image[0x838] |= 0x01;
    led::SetPowerUpOutputBit(image, 8, false);
    EXPECT_EQ(image[0x838], 0x01); // the other bits stay
    led::SetControlFlag(image, 5, false);
    EXPECT_EQ(image[0x839], 0x00);
    led::SetPolarity(image, 0);
    EXPECT_EQ(image[0x032], 0x00);
    image[0x032] = 0x01;
    EXPECT_EQ(led::PolarityItem(image), 1u); // anything but 0x00 shows "Normal"
}

} // namespace

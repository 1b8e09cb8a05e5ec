// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "synth.h"

namespace {

using led::FrequencyResult;
using led::Image;

// Starts a fresh image and switches it to the given band. The band's multiplier, which SelectBand
// returns, is handed back through mult.
Image WithBand(std::size_t band, std::uint8_t* mult) {
    Image image = led::StartImage();
    *mult = led::SelectBand(image, band);
    return image;
}

// Each band's defaults, shown after SelectBand. PLLR is printed as six hex digits (three bytes)
// and PLLN as eight. Selecting a band also stores its index at 0x0B and 0x11 at 0x0F.
TEST(Synth, BandDefaultsShowTheirFrequencyAndChannel) {
    struct Case {
        std::size_t band;
        const char* pllr;
        const char* plln;
        const char* mult;
        const char* channel;
        const char* frequency;
    };
    const Case cases[] = {
        {0, "000500", "0035C000", "2", "5KHz", "1590000"},
        {1, "000400", "002B0100", "2", "6.25KHz", "1590125"},
        {2, "000400", "00357600", "3", "9.375KHz", "2780125"},
        {3, "000300", "0044D800", "3", "12.5KHz", "4620000"},
        {4, "000500", "008E2080", "5", "12.5KHz", "9310125"},
    };
    for (const Case& c : cases) {
        std::uint8_t mult = 0;
        const Image image = WithBand(c.band, &mult);
        EXPECT_EQ(image[0x0B], c.band);
        EXPECT_EQ(image[0x0F], 0x11);
        const auto view = led::ShowSynthesizer(image, mult);
        EXPECT_EQ(view.pllr, c.pllr);
        EXPECT_EQ(view.plln, c.plln);
        EXPECT_EQ(view.mult, c.mult);
        EXPECT_EQ(view.channel, c.channel);
        EXPECT_EQ(view.frequency, c.frequency);
    }
}

// Limits are inclusive: band 3 stores both 4000000 and 4990000 but refuses 3999999 and 4990001. A
// refused entry must leave every byte of the image as it was. A stored entry must show back
// exactly as typed. For example, 4620125 is one 12.5 kHz channel above the 4620000 default and
// stores 0x0044D880, which is 0x80 (1 << 7) above the default word 0x0044D800.
TEST(Synth, FrequencyEntriesPerBand) {
    struct Case {
        std::size_t band;
        const char* typed;
        FrequencyResult result;
        std::uint32_t plln; // stored word when accepted
    };
    const Case cases[] = {
        {3, "4620125", FrequencyResult::Stored, 0x0044D880},
        {3, "4620100", FrequencyResult::OffRaster, 0},
        {3, "3999999", FrequencyResult::OutOfBand, 0},
        {3, "4990001", FrequencyResult::OutOfBand, 0},
        {3, "4000000", FrequencyResult::Stored, 30288u << 7},
        {3, "4990000", FrequencyResult::Stored, 38208u << 7},
        {3, "", FrequencyResult::Empty, 0},
        {3, "46.2", FrequencyResult::NotInteger, 0},
        {3, ".", FrequencyResult::NotInteger, 0},
        {0, "1300000", FrequencyResult::Stored, 21720u << 7},
        {0, "1299999", FrequencyResult::OutOfBand, 0},
        {0, "1800000", FrequencyResult::Stored, 31720u << 7},
        {0, "1800001", FrequencyResult::OutOfBand, 0},
        {0, "1590001", FrequencyResult::OffRaster, 0},
        {1, "1590125", FrequencyResult::Stored, 22018u << 7},
        {1, "1590150", FrequencyResult::OffRaster, 0}, // between two 6.25 kHz channels
        {2, "2780125", FrequencyResult::Stored, 27372u << 7},
        {2, "2780250", FrequencyResult::OffRaster, 0}, // on 6.25 kHz but not on 9.375 kHz
        {2, "2900000", FrequencyResult::OffRaster, 0},
        {2, "2900001", FrequencyResult::OutOfBand, 0},
        {4, "9290000", FrequencyResult::Stored, 72608u << 7},
        {4, "9289999", FrequencyResult::OutOfBand, 0},
        {4, "9320000", FrequencyResult::Stored, 72848u << 7},
        {4, "9320001", FrequencyResult::OutOfBand, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.band) + " '" + c.typed + "'");
        std::uint8_t mult = 0;
        Image image = WithBand(c.band, &mult);
        const Image before = image;
        // The channel step the entry is checked against comes from the band's current divider, as
        // the view shows it.
        const auto step = led::ShowSynthesizer(image, mult).step;
        const auto entry =
            led::EnterFrequency(image, led::kBands[c.band].caption, mult, step, c.typed);
        EXPECT_EQ(entry.result, c.result);
        if (c.result != FrequencyResult::Stored) {
            EXPECT_EQ(image, before);
            continue;
        }
        EXPECT_EQ(led::PllnWord(image), c.plln);
        EXPECT_EQ(led::Pllr(image), led::Pllr(before)); // the band's own divider comes back
        EXPECT_EQ(image[0x0F], 0x11);
        EXPECT_EQ(led::ShowSynthesizer(image, mult).frequency, c.typed);
    }
}

// Out-of-band, off-channel and non-integer entries each carry their own message text. The band
// limits in the first message come from band 3's caption.
TEST(Synth, MessagesQuoteTheBandAndTheText) {
    std::uint8_t mult = 0;
    Image image = WithBand(3, &mult);
    const auto step = led::ShowSynthesizer(image, mult).step;
    EXPECT_EQ(led::EnterFrequency(image, led::kBands[3].caption, mult, step, "5000000").message,
              "Frequency setting error( 4000000 < = Frequency < = 4990000 )");
    EXPECT_EQ(led::EnterFrequency(image, led::kBands[3].caption, mult, step, "4620100").message,
              "Channel Spacing Error!");
    EXPECT_EQ(led::EnterFrequency(image, led::kBands[3].caption, mult, step, "1.2").message,
              "'1.2' is not a valid integer value");
}

// With PLLR 0, no step, frequency or channel can be worked out. The view leaves frequency and
// channel empty and gives step 0. Any entry is then refused with NoChannelStep, and the image is
// left unchanged.
TEST(Synth, AZeroDividerNeverDivides) {
    std::uint8_t mult = 3;
    Image image = led::StartImage();
    led::WriteBigEndian(image, 0x0C, 3, 0); // PLLR 0 from a damaged file
    const auto view = led::ShowSynthesizer(image, mult);
    EXPECT_EQ(view.pllr, "000000");
    EXPECT_EQ(view.plln, "0044D800");
    EXPECT_EQ(view.step, 0u);
    EXPECT_EQ(view.frequency, "");
    EXPECT_EQ(view.channel, "");
    const Image before = image;
    const auto entry =
        led::EnterFrequency(image, led::kBands[3].caption, mult, view.step, "4620000");
    EXPECT_EQ(entry.result, FrequencyResult::NoChannelStep);
    EXPECT_FALSE(entry.message.empty());
    EXPECT_EQ(image, before);
    // A divider so large that the step truncates to 0 is refused the same way.
    led::WriteBigEndian(image, 0x0C, 3, 0xFFFFFF);
    EXPECT_EQ(led::ShowSynthesizer(image, mult).step, 0u);
}

// The step is given in Hz and shown in kHz, with trailing zeros dropped: 5000 shows as "5KHz" and
// 9375 as "9.375KHz".
TEST(Synth, ChannelTextIsTheShortestForm) {
    EXPECT_EQ(led::ChannelText(12500), "12.5KHz");
    EXPECT_EQ(led::ChannelText(6250), "6.25KHz");
    EXPECT_EQ(led::ChannelText(5000), "5KHz");
    EXPECT_EQ(led::ChannelText(9375), "9.375KHz");
}

// "400-499MHz" gives 4000000 and 4990000, the same units the frequency entries use. An empty
// caption gives no limits at all.
TEST(Synth, LimitsComeFromTheCaption) {
    const auto limits = led::LimitsFromCaption("400-499MHz(12.5K)");
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->lower, 4000000);
    EXPECT_EQ(limits->upper, 4990000);
    EXPECT_FALSE(led::LimitsFromCaption(""));
}

} // namespace

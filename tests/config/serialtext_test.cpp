// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "serialtext.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 30-entry field as the masked edit holds it: the given entries, then blanks.
std::string Field(const std::vector<std::string>& entries, std::size_t total = 30) {
    // Joins the entries with ';' and leaves no separator after the last one. Positions past the
    // given entries are filled with two blanks. Example: Field({"41"}, 3) gives "41;  ;  ".
    std::string text;
    for (std::size_t i = 0; i < total; ++i) {
        text += i < entries.size() ? entries[i] : "  ";
        if (i + 1 < total) {
            text += ';';
        }
    }
    return text;
}

TEST(SerialText, BlankFieldHasTheMaskLength) {
    // 30 entries of 2 characters plus 29 separators make 89 characters.
    EXPECT_EQ(led::BlankEntryField(30).size(), 89u);
    EXPECT_EQ(led::BlankEntryField(4), "  ;  ;  ;  ");
}

TEST(SerialText, ParseEntries) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    // Parsing stops at the first blank or non-hex entry. Empty pieces between separators, however,
    // are skipped and do not end the list.
    const Case cases[] = {
        {Field({"41", "42", "  ", "43"}), {0x41, 0x42}}, // the blank entry ends the list
        {Field({"4 "}), {0x04}},                         // a single digit
        {Field({" 4", "0d"}), {0x04, 0x0D}},
        {Field({}), {}},
        {"41;42;", {0x41, 0x42}}, // a shorter list, as the show rule writes it
        {"", {}},
        {";;41;;42", {0x41, 0x42}}, // empty pieces are left out
        {Field({"0D", "0A", "ZZ", "41"}), {0x0D, 0x0A}},
        {"41\t;\n42", {0x41, 0x42}}, // control characters are trimmed like blanks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(led::ParseSerialEntries(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST(SerialText, ParseNeverReturnsMoreThanTheFieldHolds) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "7F;";
    }
    // 40 valid entries are cut to the 30 that the field holds.
    EXPECT_EQ(led::ParseSerialEntries(text).size(), 30u);
}

TEST(SerialText, FunctionCommandAlwaysFourBytes) {
    const std::array<std::uint8_t, 4> prev{0x11, 0x22, 0x33, 0x44};
    using A = std::array<std::uint8_t, 4>;
    // The result always has four bytes, and a blank entry gives 0. An entry that does not parse
    // ("QQ") keeps the previous byte at its position (0x22), where a header would instead stop
    // parsing there.
    EXPECT_EQ(led::ParseFunctionCommand("  ;  ;  ;  ", prev), (A{0, 0, 0, 0}));
    EXPECT_EQ(led::ParseFunctionCommand("77;10;  ;01", prev), (A{0x77, 0x10, 0, 0x01}));
    EXPECT_EQ(led::ParseFunctionCommand("7 ;  ;  ;  ", prev), (A{0x07, 0, 0, 0}));
    EXPECT_EQ(led::ParseFunctionCommand("", prev), (A{0, 0, 0, 0}));
    EXPECT_EQ(led::ParseFunctionCommand("77;QQ;10;00", prev), (A{0x77, 0x22, 0x10, 0}));
}

TEST(SerialText, FormatIsUpperCaseWithATrailingSeparator) {
    const std::uint8_t bytes[] = {0x0D, 0x0A, 0xab};
    // The count limits how many bytes are formatted, and lower-case input such as 0xab prints as
    // "AB".
    EXPECT_EQ(led::FormatSerialEntries(bytes, 2), "0D;0A;");
    EXPECT_EQ(led::FormatSerialEntries(bytes, 3), "0D;0A;AB;");
    EXPECT_EQ(led::FormatSerialEntries(bytes, 0), "");
}

TEST(SerialText, StoreSlotKeepsBytesBeyondTheNewLength) {
    led::Image image = led::StartImage();
    const std::size_t slot = 5;
    led::SlotTexts t;
    t.header = Field({"01", "02", "03"});
    t.trailer = Field({"0D", "0A"});
    t.timeout = Field({});
    t.functionCommand = "  ;  ;  ;  ";
    t.intFunCmd = true;
    // The slot is stored twice, the second time with a shorter header. This shows what happens to
    // bytes past the new length.
    led::StoreSlot(image, slot, t);
    t.header = Field({"AA"});
    led::StoreSlot(image, slot, t);

    // The header length sits at 0x1F6 + slot. The header bytes are in 30-byte records at 0x206 +
    // 30 * slot, which is 0x29C for slot 5.
    EXPECT_EQ(image[0x1F6 + slot], 1);
    EXPECT_EQ(image[0x206 + 30 * slot], 0xAA);
    EXPECT_EQ(image[0x206 + 30 * slot + 1], 0x02); // beyond the length: kept
    EXPECT_EQ(image[0x3E6 + slot], 2);
    EXPECT_EQ(image[0x3F6 + 30 * slot + 1], 0x0A);
    EXPECT_EQ(image[0x5D6 + slot], 0);
    // The int_fun_cmd flag is stored as 0x01 at 0x7DC + slot.
    EXPECT_EQ(image[0x7DC + slot], 0x01);
    for (int b = 0; b < 4; ++b) {
        // An all-blank function command is stored as four zero bytes at 0x7EC + 4 * slot.
        EXPECT_EQ(image[0x7EC + 4 * slot + b], 0x00);
    }
    // Neighbouring slots are untouched.
    EXPECT_EQ(image[0x1F6 + slot + 1], 0);
    // The next slot's function command keeps the start image's byte.
    EXPECT_EQ(image[0x7EC + 4 * (slot + 1)], 0x78);

    const led::SlotTexts shown = led::ShowSlot(image, slot);
    EXPECT_EQ(shown.header, "AA;");
    EXPECT_EQ(shown.trailer, "0D;0A;");
    EXPECT_EQ(shown.timeout, "");
    // The function command always shows all four bytes, even when they are zero.
    EXPECT_EQ(shown.functionCommand, "00;00;00;00;");
    EXPECT_TRUE(shown.intFunCmd);
}

TEST(SerialText, ShowLimitsAnOverlongLengthToTheField) {
    led::Image image = led::StartImage();
    image[0x1F6 + 15] = 0xFF; // last slot, length far beyond 30
    const led::SlotTexts shown = led::ShowSlot(image, 15);
    // A length byte of 0xFF is limited to 30 entries when shown, and each entry "XX;" is 3
    // characters, so 90 in all.
    EXPECT_EQ(shown.header.size(), 90u); // 30 entries of "XX;"
    // Storing what is shown writes back the 30 entries shown.
    led::StoreSlot(image, 15, shown);
    // Storing what was shown writes back the length 30, not 0xFF.
    EXPECT_EQ(image[0x1F6 + 15], 30);
}

} // namespace

namespace {

TEST(CopyPairOutputs, CopiesTheFirstSlotOfThePairOverTheSecond) {
    led::Image image = led::StartImage();
    // Pair p covers slots 2p and 2p + 1, so pair 3 covers slots 6 and 7.
    const std::size_t p = 3; // slots 6 and 7
    led::SlotTexts first;
    first.header = "01;02;03;";
    first.trailer = "0D;";
    first.timeout = "";
    first.functionCommand = "AA;BB;CC;DD;";
    first.intFunCmd = true;
    led::StoreSlot(image, 6, first);
    led::SlotTexts second;
    second.header = "F1;F2;F3;F4;F5;";
    second.trailer = "F6;F7;";
    second.timeout = "F8;";
    second.functionCommand = "11;22;33;44;";
    led::StoreSlot(image, 7, second);
    const led::Image before = image;

    led::CopyPairOutputs(image, p);

    EXPECT_EQ(image[0x1F6 + 7], 3);
    // 0x224 + 60 * 3 = 0x2D8, which is the same address as 0x206 + 30 * 7.
    EXPECT_EQ(image[0x224 + 60 * p], 0x01); // = 0x206 + 30 * 7
    EXPECT_EQ(image[0x224 + 60 * p + 2], 0x03);
    // Only slot 6's three header bytes are copied, so slot 7's fourth byte, 0xF4, stays.
    EXPECT_EQ(image[0x224 + 60 * p + 3], 0xF4); // beyond the copied count: kept
    // 0x3E7 + 2p is slot 7's trailer length byte, 0x3E6 + 7.
    EXPECT_EQ(image[0x3E7 + 2 * p], 1);
    EXPECT_EQ(image[0x414 + 60 * p], 0x0D);
    EXPECT_EQ(image[0x414 + 60 * p + 1], 0xF7);
    EXPECT_EQ(image[0x5D7 + 2 * p], 0);
    EXPECT_EQ(image[0x604 + 60 * p], 0xF8);
    EXPECT_EQ(image[0x7DD + 2 * p], 0x01);
    EXPECT_EQ(led::ShowSlot(image, 7).functionCommand, "AA;BB;CC;DD;");
    // Only slot 7's bytes changed.
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (image[i] != before[i]) {
            const bool inSlot7 = i == 0x1F6 + 7 || i == 0x3E6 + 7 || i == 0x5D6 + 7 ||
                                 (i >= 0x206 + 30 * 7 && i < 0x206 + 30 * 8) ||
                                 (i >= 0x3F6 + 30 * 7 && i < 0x3F6 + 30 * 8) ||
                                 (i >= 0x5E6 + 30 * 7 && i < 0x5E6 + 30 * 8) || i == 0x7DC + 7 ||
                                 (i >= 0x7EC + 4 * 7 && i < 0x7EC + 4 * 8);
            EXPECT_TRUE(inSlot7) << std::hex << i;
        }
    }
}

TEST(CopyPairOutputs, AnOverlongLengthCopiesAtMostTheField) {
    led::Image image = led::StartImage();
    image[0x1F6 + 14] = 200; // slot 14 of pair 7, from a damaged file
    image[0x206 + 30 * 14] = 0x5A;
    const led::Image before = image;
    led::CopyPairOutputs(image, 7);
    // The length byte is copied as it stands, 200, even though only 30 header bytes are copied.
    EXPECT_EQ(image[0x1F6 + 15], 200);
    EXPECT_EQ(image[0x206 + 30 * 15], 0x5A);
    // Nothing past slot 15's 30 header bytes (the trailer lengths follow) was written.
    EXPECT_EQ(image[0x3E6], before[0x3E6]);
}

} // namespace

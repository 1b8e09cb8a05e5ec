// SPDX-License-Identifier: GPL-3.0-or-later
// Setting many fields at once: the result depends on the values only, a shown
// document sets back to the very table it came from, and the table check names
// what no window would have made.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "configs.h"
#include "fields.h"
#include "image.h"

namespace {

using led::test::Filled;
using led::test::RandomBytes;

using led::Assignment;
using led::FieldValue;
using led::Image;

// Builds assignments from only a key and a text value. Document, by contrast, passes a third
// argument of true along with the typed value.
std::vector<Assignment> Texts(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<Assignment> out;
    for (const auto& [key, value] : pairs) {
        out.push_back({key, value});
    }
    return out;
}

// What show prints, as a JSON document gives it back.
std::vector<Assignment> Document(const Image& image) {
    // Passes every field ShowFields returns, with its typed value as shown, so setting the result
    // back tests a full round trip.
    std::vector<Assignment> out;
    for (const auto& field : led::ShowFields(image)) {
        out.push_back({field.key, field.value, true});
    }
    return out;
}

// A missing key records a non-fatal failure and returns null. The caller's comparison then fails
// as well.
FieldValue Shown(const Image& image, const std::string& key) {
    for (const auto& f : led::ShowFields(image)) {
        if (f.key == key) {
            return f.value;
        }
    }
    ADD_FAILURE() << "no field " << key;
    return nullptr;
}

std::string Refusal(const led::SetResult& result) {
    // Gives "key=value: reason" for a refused call and an empty string otherwise. EXPECT_EQ
    // against "" therefore prints the reason on failure.
    return result.refusal ? result.refused + ": " + result.refusal->text : "";
}

// Takes the image by value, sets all the pairs in one call, expects no refusal, and returns the
// changed copy.
Image Set(Image image, const std::vector<std::pair<std::string, std::string>>& pairs) {
    const auto result = led::SetFields(image, Texts(pairs));
    EXPECT_EQ(Refusal(result), "");
    return image;
}

// Tables a window makes: the start configuration with values of every kind.
Image Varied() {
    // Set in one SetFields call, so pairs that depend on each other, such as band and frequency or
    // pair.2 and capcode.3, are given together.
    return Set(led::StartImage(), {{"band", "929-932MHz(12.5k)"},
                                   {"frequency", "9300125"},
                                   {"pair.2", "Long"},
                                   {"capcode.3", "3223326721"},
                                   {"capcode.3.on", "true"},
                                   {"capcode.9", "0"},
                                   {"capcode.9.on", "true"},
                                   {"slot.1.header", "02;41"},
                                   {"slot.3.trailer", "0D;0A"},
                                   {"slot.7.function_command", "79;;3"},
                                   {"pre_scaler", "5 sec"},
                                   {"output.4.period", "1275"},
                                   {"led_sign_output", "true"},
                                   {"uart.baud", "9600"},
                                   {"uart.parity", "even"},
                                   {"message_delay", "300"},
                                   {"fc_password.1", "pass"},
                                   {"read_password", "12.5"},
                                   {"sequential_lock", "42"},
                                   {"polarity", "Invert"}});
}

// Values a window could give; random sequences of them make window tables.
const std::vector<std::pair<std::string, std::vector<std::string>>> kChoices = {
    {"band", {"0", "1", "2", "3", "4"}},
    {"frequency", {"1590000", "1600000", "2780125", "4620125", "4000000", "9310125"}},
    {"polarity", {"Invert", "Normal"}},
    {"pair.1", {"Short", "Long"}},
    {"pair.4", {"Short", "Long"}},
    {"capcode.1", {"0", "1234", "2031614", "2101249", "4291000000"}},
    {"capcode.2", {"7", "1999999"}},
    {"capcode.7", {"5", "1075843073", "3223326721"}},
    {"capcode.8", {"88"}},
    {"capcode.1.on", {"true", "false"}},
    {"capcode.2.on", {"true", "false"}},
    {"capcode.7.on", {"true", "false"}},
    {"led_sign_output", {"true", "false"}},
    {"uart.baud", {"2400", "38400"}},
    {"uart.stop_bits", {"2"}},
    {"message_delay", {"0", "65000", "17"}},
    {"slot.1.header", {"", "0D;0A", "41;42;43"}},
    {"slot.2.timeout", {"7F"}},
    {"slot.8.function_command", {"1;2;3;4", ""}},
    {"slot.8.int_fun_cmd", {"true"}},
    {"pre_scaler", {"0.1 sec", "1 sec", "25 sec"}},
    {"output.1.period", {"1.5", "24", "0"}},
    {"output.9.power_up", {"true"}},
    {"power_receiving_output", {"true"}},
    {"fc_password.2", {"", "abcdefghij", "x"}},
    {"read_password", {"1234567", "12"}},
    {"sequential_lock", {"255"}},
};

// The fixed seed makes the same tables on every run. Each table is the start image with 8
// single-field changes picked from kChoices, so a value may repeat or undo an earlier one.
std::vector<Image> WindowTables(std::size_t count) {
    std::mt19937 random(20240611);
    std::vector<Image> tables;
    while (tables.size() < count) {
        Image image = led::StartImage();
        for (int step = 0; step < 8; ++step) {
            const auto& [key, values] = kChoices[random() % kChoices.size()];
            // One value at a time, as a technician changes one control at a time;
            // a value the rules refuse there (a long number in a short pair) is
            // refused here too and changes nothing.
            (void)led::SetField(image, key, values[random() % values.size()]);
        }
        tables.push_back(image);
    }
    return tables;
}

// Overwrites the start image from offset onward. The caller must keep offset plus the byte count
// within the image, since the copy checks nothing.
Image StartWith(std::size_t offset, std::vector<std::uint8_t> bytes) {
    Image image = led::StartImage();
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

TEST(TableProblems, NoneInWhatAWindowMakes) {
    EXPECT_EQ(led::TableProblems(led::StartImage()), std::vector<std::string>{});
    EXPECT_EQ(led::TableProblems(Varied()), std::vector<std::string>{});
    for (const Image& image : WindowTables(300)) {
        const auto problems = led::TableProblems(image);
        // gtest evaluates the streamed message only when the check fails, so front() is only
        // called on a non-empty list.
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

// Each junk table, with the beginning of a problem it must be reported with.
TEST(TableProblems, JunkTablesAreNamedByWhatIsWrong) {
    Image foreign = led::StartImage();
    const char model[] = "KTRV  V1.00";
    // sizeof model includes the terminating NUL, so the NUL is copied too.
    std::copy_n(model, sizeof model, foreign.begin() + led::field::kModelText);
    struct Case {
        const char* name;
        Image image;
        std::vector<std::string> problems; // each must begin one of the lines
    };
    // Each expected string is a prefix. It passes if any reported problem begins with it, and
    // other problems may be reported alongside.
    const Case cases[] = {
        {"zeros",
         Filled(0x00),
         {"model: '' is not this model's text", "pllr: 000000 is not the band's 000500",
          "capcode.1: the word 0x000000 lies below the short capcodes"}},
        {"0xFF",
         Filled(0xFF),
         {"model: '\\xFF\\xFF", "band: code 255 is none of the window's bands",
          "capcode.1: its record's byte 0xFF sets bits 7 or 5",
          "uart.baud: unknown (0xFF) is refused by the window"}},
        {"random", RandomBytes(7), {"model: '", "band: code"}},
        {"band 9", StartWith(0x0B, {9}), {"band: code 9 is none of the window's bands (0 to 4)"}},
        {"off raster",
         StartWith(0x0B, {1, 0x00, 0x04, 0x00, 0x11, 0x00, 0x2B, 0x00, 0x80}),
         {"frequency: 1590062: Channel Spacing Error!"}},
        {"out of band",
         StartWith(0x10, {0x00, 0x10, 0x00, 0x00}),
         {"frequency: 1238000: Frequency setting error( 4000000 < = Frequency < = 4990000 )"}},
        {"PLLN low bits",
         StartWith(0x13, {0x01}),
         {"plln: 0044D801 does not follow from frequency 4620000 (the window stores 0044D800)"}},
        {"control byte",
         StartWith(0x0F, {0x12}),
         {"frequency: the synthesizer control byte at 0x00F is 0x12, not the band's 0x11"}},
        {"capcode in the gap",
         StartWith(0x0A0 + 4 * 2 + 1, {0x1F, 0xFF, 0xFF}),
         {"capcode.3: 2064383 lies in the gap"}},
        {"long pair of no capcode",
         StartWith(0x0A0 + 1, {0x40, 0x90, 0x00, 0x00, 0x40, 0x00, 0x01}),
         {"capcode.1: the long record pair 0x009000 0x000001 decodes to no capcode"}},
        {"nibble mask", StartWith(0x082, {0x00, 0x01}), {"nibble_mask: 00 01 at 0x082"}},
        {"nibble mask copy", StartWith(0x09E, {0x00, 0x00}), {"nibble_mask: 00 00 at 0x09E"}},
        {"header too long", StartWith(0x1F6 + 5, {31}), {"slot.6.header: the window stores"}},
        {"parity", StartWith(0x017, {0x00}), {"uart.parity: unknown (0x00) is refused"}},
        {"delay switch",
         StartWith(0x82C, {0x01}),
         {"message_delay: the window stores 0 as 00 at 0x82C, not 01"}},
        {"delay too long",
         StartWith(0x833, {0xFF, 0xFF}),
         {"message_delay: 65535 is refused by the window (Please insert a number between 0 and "
          "65000 !)"}},
        {"enable byte",
         StartWith(0x014, {0x05}),
         {"out_of_range_output: the window stores false as FF at 0x014, not 05"}},
        {"pre-scaler", StartWith(0x1F5, {7}), {"pre_scaler: unknown (0x07) is refused"}},
        {"password length", StartWith(0x7C6, {12}), {"fc_password.1: "}},
        {"read password",
         StartWith(0x83C, {'1', 'x', 0}),
         {"read_password: 1x is refused by the window (Please insert a numeric !)"}},
        {"another model", foreign, {"model: 'KTRV  V1.00' is not this model's text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problems = led::TableProblems(c.image);
        for (const auto& expected : c.problems) {
            const bool found = std::any_of(problems.begin(), problems.end(), [&](const auto& p) {
                // rfind with start position 0 can only match at the beginning, so this is a
                // starts-with test.
                return p.rfind(expected, 0) == 0;
            });
            std::string all;
            for (const auto& p : problems) {
                all += "\n  " + p;
            }
            // On failure, every problem that was reported is listed, one per line.
            EXPECT_TRUE(found) << "no problem begins with: " << expected << all;
        }
    }
}

// Each case: the same values in the given order and reversed give the same table.
TEST(SetFields, TheOrderOfTheValuesDoesNotMatter) {
    // Each case pairs values where one depends on another. A correct result therefore cannot
    // depend on the order in which the values are applied.
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
        {{"frequency", "9310125"}, {"band", "929-932MHz(12.5k)"}},
        {{"output.1.period", "24"}, {"pre_scaler", "1 sec"}},
        {{"capcode.3", "2101249"}, {"pair.2", "Long"}},
        {{"capcode.3.on", "true"}, {"capcode.3", "2101249"}, {"pair.2", "Long"}},
        {{"uart.baud", "9600"}, {"led_sign_output", "true"}},
        {{"slot.2.header", "0D"}, {"pair.1", "Short"}, {"capcode.1", "5"}},
        {{"capcode.4", ""}, {"capcode.3", "2101249"}, {"pair.2", "Long"}},
    };
    // The base starts with led_sign_output false, so the case that sets it true changes the table.
    const Image start = Set(led::StartImage(), {{"led_sign_output", "false"}});
    for (const auto& pairs : cases) {
        SCOPED_TRACE(pairs.front().first);
        Image forward = start;
        Image backward = start;
        const auto a = led::SetFields(forward, Texts(pairs));
        auto reversed = pairs;
        std::reverse(reversed.begin(), reversed.end());
        const auto b = led::SetFields(backward, Texts(reversed));
        EXPECT_EQ(Refusal(a), "");
        EXPECT_EQ(Refusal(b), "");
        EXPECT_TRUE(forward == backward);
        // Each case must change something, so a case whose values were ignored cannot pass just by
        // leaving both copies equal.
        EXPECT_FALSE(forward == start);
    }
}

TEST(SetFields, WhatAFieldShowsAlreadyChangesNothing) {
    // Setting the band the table already has must not bring back the band's default frequency over
    // 4620125.
    Image image = Set(led::StartImage(), {{"frequency", "4620125"}});
    const Image before = image;
    const auto result = led::SetFields(image, Texts({{"band", "400-499MHz(12.5K)"}}));
    EXPECT_EQ(Refusal(result), "");
    EXPECT_TRUE(image == before) << "the band's default frequency came back";
    EXPECT_TRUE(result.notes.empty());

    // Another band resets the frequency, and says so.
    const auto other = led::SetFields(image, Texts({{"band", "3"}, {"band", "400-499MHz(12.5K)"}}));
    EXPECT_EQ(Refusal(other), "");
    const auto changed = led::SetFields(image, Texts({{"band", "1"}}));
    // A different band replaces the frequency, and the note gives the old and new values.
    EXPECT_EQ(changed.notes, std::vector<std::string>{"frequency changes too: 4620125 -> 1590125"});
}

// Each case: the values, then a refusal (the table unchanged) or the notes.
TEST(SetFields, ValuesNotKeptAreRefusedAndValuesStoredOtherwiseAreTold) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> values;
        std::string refusal;
        std::vector<std::string> notes = {};
    };
    // Each case starts from pair 1 Long holding a long capcode. This lets the cases about pair
    // halves and long numbers be refused or accepted.
    const Image longPair = Set(led::StartImage(), {{"pair.1", "Long"}, {"capcode.1", "2101249"}});
    const Case cases[] = {
        {{{"pre_scaler", "25 sec"}, {"output.1.period", "24"}},
         "",
         {"output.1.period=24 is stored as \"0\"", "output.2.period changes too: \"1\" -> \"0\"",
          "output.3.period changes too: \"1\" -> \"0\"",
          "output.4.period changes too: \"1\" -> \"0\"",
          "output.5.period changes too: \"1\" -> \"0\"",
          "output.6.period changes too: \"1\" -> \"0\"",
          "output.7.period changes too: \"1\" -> \"0\"",
          "output.8.period changes too: \"1\" -> \"0\"",
          "output.9.period changes too: \"1\" -> \"0\""}},
        {{{"pair.1", "Short"}},
         "pair.1=Short: pair.1=Short is not kept: the window's rules make it \"Long\": the window "
         "shows the pair Long while capcode.1 holds a long number (0002101249); give capcode.1 a "
         "short number in the same call"},
        // The second record keeps the long word, as in the window; its ON bit goes.
        {{{"pair.1", "Short"}, {"capcode.1", "1234"}},
         "",
         {"capcode.2.on changes too: true -> false"}},
        {{{"capcode.2", "5"}},
         "capcode.2=5: capcode.2 is the second half of the long capcode capcode.1 while pair.1 is "
         "Long: it shows nothing, not \"5\""},
        {{{"capcode.2", "null"}}, ""},
        {{{"capcode.1", "null"}},
         "capcode.1=null: capcode.1 shows \"0002101249\": only the second capcode of a Long pair "
         "shows no number"},
        {{{"pllr", "000300"}, {"mult", "3"}, {"nibble_mask", "0001"}}, ""},
        {{{"pllr", "000400"}},
         "pllr=000400: pllr follows from the other fields: it shows \"000300\", not \"000400\""},
        {{{"stamp_matches", "true"}},
         "stamp_matches=true: stamp_matches follows from the other fields: it shows false, not "
         "true"},
        {{{"sequential_lock", "1"}, {"sequential_lock", "2"}},
         "sequential_lock=2: sequential_lock is given twice, as sequential_lock=1 and as "
         "sequential_lock=2"},
        {{{"sequential_lock", "7"}, {"sequential_lock", "007"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.front().first + "=" + c.values.front().second);
        Image image = longPair;
        const auto result = led::SetFields(image, Texts(c.values));
        EXPECT_EQ(Refusal(result), c.refusal);
        // A refused call must leave the table byte for byte as it was. Only accepted calls are
        // checked for their notes.
        if (!c.refusal.empty()) {
            EXPECT_TRUE(image == longPair);
        } else {
            EXPECT_EQ(result.notes, c.notes);
        }
    }
}

// Text the window's masked fields could never hold is refused with the reason, also
// where what it would be read as is what the field shows already (a header of 30
// entries given 31, an empty time-out given "100").
TEST(SetFields, MalformedTextIsRefusedEvenWhereItWouldReadAsTheShownValue) {
    // 30 entries, each with a trailing separator, which is the most a header holds.
    std::string thirty;
    for (int i = 0; i < 30; ++i) {
        thirty += "41;";
    }
    // Slot 1's header is full here, so appending "41" gives a 31st entry.
    const Image full = Set(led::StartImage(), {{"slot.1.header", thirty}});
    const struct {
        std::string key;
        std::string value;
        std::string refusal;
    } cases[] = {
        {"slot.3.timeout", "100",
         "'100' in slot.3.timeout is no hexadecimal byte (entries such as 0D;0A)"},
        {"slot.1.trailer", "0D,0A",
         "'0D,0A' in slot.1.trailer is no hexadecimal byte (entries such as 0D;0A)"},
        {"slot.1.trailer", "0x0A",
         "'0x0A' in slot.1.trailer is no hexadecimal byte (entries such as 0D;0A)"},
        {"slot.1.header", thirty + "41", "slot.1.header holds at most 30 entries"},
        {"slot.1.function_command", "77;10;00;00;00",
         "slot.1.function_command holds at most 4 entries"},
        {"slot.1.function_command", "77;10;0G",
         "'0G' in slot.1.function_command is no "
         "hexadecimal byte (entries such as 0D;0A)"},
        {"fc_password.1", "pass word", ""},
        {"fc_password.1", "pa\tss",
         "fc_password.1: control characters cannot be typed into the window's field"},
        {"fc_password.1", std::string("pa\x01ss"),
         "fc_password.1: control characters cannot be typed into the window's field"},
        {"fc_password.2", std::string("\x7F"),
         "fc_password.2: control characters cannot be typed into the window's field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        Image image = full;
        const auto result = led::SetFields(image, Texts({{c.key, c.value}}));
        // An empty expected refusal means the text is accepted; a space is something the field can
        // take.
        if (c.refusal.empty()) {
            EXPECT_EQ(Refusal(result), "");
            continue;
        }
        // The refusal text is prefixed with the key=value it refers to.
        EXPECT_EQ(Refusal(result), c.key + "=" + c.value + ": " + c.refusal);
        EXPECT_TRUE(image == full);
    }
}

TEST(SetFields, JsonValuesMustHaveTheKeysType) {
    Image image = led::StartImage();
    // Typed assignments, marked true as Document marks them, must match the key's type. A string
    // "42" for an integer key is refused even though its text would parse.
    const std::pair<Assignment, std::string> cases[] = {
        {{"sequential_lock", std::string("42"), true},
         "sequential_lock takes an integer, not a string"},
        {{"capcode.1.on", std::int64_t{1}, true}, "capcode.1.on takes a boolean, not an integer"},
        {{"uart.baud", std::int64_t{9600}, true}, "uart.baud takes a string, not an integer"},
        {{"sequential_lock", nullptr, true}, "sequential_lock takes an integer, not null"},
        {{"capcode.1", std::int64_t{5}, true}, "capcode.1 takes a string or null, not an integer"},
    };
    for (const auto& [assignment, refusal] : cases) {
        const auto result = led::SetFields(image, {assignment});
        ASSERT_TRUE(result.refusal.has_value()) << assignment.key;
        EXPECT_EQ(result.refusal->text, refusal);
    }
    // After the refused calls, the image must still be the start image.
    EXPECT_TRUE(image == led::StartImage());
    // The same keys with the right types are accepted.
    const auto result = led::SetFields(
        image, {{"sequential_lock", std::int64_t{42}, true}, {"fc_enable", true, true}});
    EXPECT_EQ(Refusal(result), "");
    EXPECT_EQ(Shown(image, "sequential_lock"), FieldValue(std::int64_t{42}));
}

// Mixes window tables with junk tables: all zeros, all 0xFF, random bytes, and an unknown band.
// The round trips below must reproduce all of them.
std::vector<Image> AllKindsOfTables() {
    std::vector<Image> tables = {led::StartImage(), Varied(),       Filled(0x00),
                                 Filled(0xFF),      RandomBytes(7), StartWith(0x0B, {9})};
    // A receiver's table: bytes no field shows that differ from the start
    // configuration, a stamp, an older version text.
    Image receiver = Varied();
    // These bytes are changed away from the start image where no named field shows them. Only
    // other_bytes can carry them back.
    receiver[0x0E5] = 0x99;
    receiver[0x206 + 20] = 0x41; // beyond the header's length
    receiver[0x7C7 + 8] = 0x7A;  // beyond the password's end
    receiver[led::field::kModelText + 10] = '3';
    // Stamped last, so the stamp covers the bytes changed above.
    led::StampImage(receiver);
    tables.push_back(receiver);
    for (const Image& image : WindowTables(40)) {
        tables.push_back(image);
    }
    return tables;
}

// Every value show prints, set back in one call: the same table, byte for byte.
TEST(SetFields, EveryShownValueSetBackLeavesTheTable) {
    // Setting every shown value back on the table it came from must change no byte, junk tables
    // included.
    for (const Image& table : AllKindsOfTables()) {
        Image image = table;
        const auto result = led::SetFields(image, Document(table));
        EXPECT_EQ(Refusal(result), "");
        EXPECT_TRUE(image == table);
    }
}

// A whole document set on the start configuration, or on another table, makes the
// table it was shown from.
TEST(SetFields, AWholeDocumentMakesTheTableItCameFrom) {
    for (const Image& table : AllKindsOfTables()) {
        // The base table must not matter: the shown document has to fix every byte by itself.
        for (const Image& base : {led::StartImage(), Varied(), Filled(0x00)}) {
            Image image = base;
            const auto result = led::SetFields(image, Document(table));
            EXPECT_EQ(Refusal(result), "");
            // On failure, prints the table's other_bytes to help locate the bytes that differ.
            EXPECT_TRUE(image == table) << led::ValueText(Shown(table, "other_bytes"));
        }
    }
    // A window's table made by setting values on the start configuration has no
    // other bytes. (A window's history can leave some behind, where they are not
    // shown: a copy of a slot's first bytes only, say.)
    for (const Image& table : {led::StartImage(), Varied()}) {
        // Tables made only by setting values on the start image leave no byte that other_bytes
        // would need to list.
        EXPECT_EQ(Shown(table, "other_bytes"), FieldValue(std::string()));
    }
}

TEST(SetFields, OtherBytesAreTheStartConfigurationsUnlessListed) {
    // Offsets and bytes are given in hex, and lower case is accepted. Bytes that are not listed
    // keep the start configuration's values, so the expected table is Varied with just these three
    // bytes changed.
    Image image = Set(Varied(), {{"other_bytes", "0x0e0: 31 32; 0x400: a5"}});
    Image expected = Varied();
    expected[0x0E0] = 0x31;
    expected[0x0E1] = 0x32;
    expected[0x400] = 0xA5;
    EXPECT_TRUE(image == expected);
    // The shown form uses upper case and a three-digit offset.
    EXPECT_EQ(Shown(image, "other_bytes"), FieldValue(std::string("0x0E0: 31 32; 0x400: A5")));

    // Each malformed or out-of-place list must be refused and must leave the table as it was.
    for (const char* bad : {"0x0E0 31", "0E0: 31", "0x0E0: 311", "0x1003: 01 02", "0x0E0:"}) {
        Image unchanged = Varied();
        const auto result = led::SetFields(unchanged, Texts({{"other_bytes", bad}}));
        EXPECT_TRUE(result.refusal.has_value()) << bad;
        EXPECT_TRUE(unchanged == Varied());
    }
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The field table: what show prints, what set
// accepts and refuses (with the window's messages), and what diff reports.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "capcode.h"
#include "fields.h"
#include "serialtext.h"

namespace led {
// Failures print the message itself.
inline void PrintTo(const Notice& notice, std::ostream* out) {
    *out << "\"" << notice.text << "\"";
}
} // namespace led

namespace {

using led::FieldValue;
using led::Image;
using led::MessageKind;
using led::Refusal;

// Looks the key up in what show lists for the image and returns its value. A missing key adds a
// failure and returns nullptr, the null alternative of FieldValue. That same value stands for a
// field shown without a value, so the added failure is what tells the two apart.
FieldValue Shown(const Image& image, const std::string& key) {
    for (const auto& f : led::ShowFields(image)) {
        if (f.key == key) {
            return f.value;
        }
    }
    ADD_FAILURE() << "no field " << key;
    return nullptr;
}

// Text and Number name the alternative each expected value holds, a string or an integer, so a
// table entry states its type rather than leaving it to how a literal converts.
FieldValue Text(const char* s) {
    return std::string(s);
}
FieldValue Number(std::int64_t n) {
    return n;
}

// Only the listed keys are compared; every other key show prints is still checked by the loop
// below, which allows no key twice.
TEST(Fields, StartImageAsTheWindowShowsIt) {
    const Image image = led::StartImage();
    const std::pair<const char*, FieldValue> expected[] = {
        {"band", Text("400-499MHz(12.5K)")},
        {"frequency", Number(4620000)},
        {"polarity", Text("Normal")},
        {"pllr", Text("000300")},
        {"plln", Text("0044D800")},
        {"mult", Number(3)},
        {"channel", Text("12.5KHz")},
        {"capcode.1", Text("1234567")},
        {"capcode.1.on", true},
        {"capcode.3", Text("0000001")},
        {"capcode.3.on", false},
        {"pair.1", Text("Short")},
        {"nibble_mask", Text("0100")},
        {"serial_out_enable", true},
        {"led_sign_output", true},
        {"uart.baud", Text("19200")},
        {"uart.parity", Text("none")},
        {"uart.stop_bits", Text("1")},
        {"uart.data_bits", Text("8")},
        {"message_delay", Number(0)},
        {"fc_as_password", false},
        {"slot.1.header", Text("")},
        {"slot.5.function_command", Text("78;10;00;00;")},
        {"slot.1.int_fun_cmd", false},
        {"output.1.period", Text("1")},
        {"pre_scaler", Text("0.1 sec")},
        {"output.9.power_up", false},
        {"power_up_output", true},
        {"power_receiving_output", false},
        {"sequential_lock", Number(0)},
        {"out_of_range_time", Number(5)},
        {"read_password", Text("")},
        {"model", Text("SIGN  V02.40")},
        {"own_model", true},
        {"stamp_matches", false},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(Shown(image, key), value) << key;
    }
    // insert returns false in .second for a key already in the set, which flags it as listed
    // twice.
    std::set<std::string> keys;
    for (const auto& f : led::ShowFields(image)) {
        EXPECT_TRUE(keys.insert(f.key).second) << "twice: " << f.key;
    }
}

// Each case applies its assignments in order to the start image. The last one is
// refused with `refusal` (and changes nothing), or, with no refusal, `key` then
// shows `value`.
struct SetCase {
    // Becomes the test's name suffix through the generator passed to INSTANTIATE_TEST_SUITE_P, so
    // it must be unique in the table and hold only letters, digits or underscores.
    const char* name;
    // Every assignment but the last must be accepted; the case needs at least one, since the test
    // takes back() of this list.
    std::vector<std::pair<const char*, const char*>> assignments;
    // Empty means the last assignment must be accepted too; otherwise its kind and text are both
    // compared.
    std::optional<Refusal> refusal;
    // key and value are read only when no refusal is expected; a value of nullptr expects the
    // field to be listed with no value, as the second capcode of a long pair is.
    const char* key = nullptr;
    FieldValue value = nullptr;
};

// Plain and Trv give the two kinds a refusal may have, so each case states which kind of message
// it expects along with its text.
Refusal Plain(const char* text) {
    return {MessageKind::Plain, text};
}
Refusal Trv(const char* text) {
    return {MessageKind::Trv, text};
}

// The cases of kSetCases are fed to this suite one by one through GetParam().
class FieldSet : public testing::TestWithParam<SetCase> {};

TEST_P(FieldSet, AsTheWindow) {
    const SetCase& c = GetParam();
    Image image = led::StartImage();
    // n + 1 < size stops before the last assignment. ASSERT ends the case at the first earlier
    // assignment refused, since what follows would start from the wrong image.
    for (std::size_t n = 0; n + 1 < c.assignments.size(); ++n) {
        ASSERT_EQ(led::SetField(image, c.assignments[n].first, c.assignments[n].second),
                  std::nullopt)
            << c.assignments[n].first;
    }
    // Kept so a refusal can be shown to leave the image exactly as the earlier assignments made
    // it.
    const Image before = image;
    const auto& [key, value] = c.assignments.back();
    const auto refused = led::SetField(image, key, value);
    if (c.refusal) {
        // The refusal's text is streamed on a mismatch so the message actually produced is seen.
        EXPECT_EQ(refused, c.refusal) << (refused ? refused->text : "");
        EXPECT_EQ(image, before);
    } else {
        EXPECT_EQ(refused, std::nullopt) << (refused ? refused->text : "");
        // c.key must be set here; every case without a refusal names one.
        EXPECT_EQ(Shown(image, c.key), c.value);
    }
}

// Limits traced by the cases: a slot header of 31 entries (01 to 31) exceeds the 30 it holds, 11
// password characters exceed 10, a lock of 300 exceeds 255 and a delay of 65001 exceeds 65000. The
// band case shows that choosing the 929-932MHz band moves the frequency to 9310125.
const SetCase kSetCases[] = {
    {"frequency", {{"frequency", "4620125"}}, {}, "frequency", Number(4620125)},
    {"offRaster", {{"frequency", "4620100"}}, Trv("Channel Spacing Error!")},
    {"outOfBand",
     {{"frequency", "3999999"}},
     Trv("Frequency setting error( 4000000 < = Frequency < = 4990000 )")},
    {"notInteger", {{"frequency", "462.5"}}, Plain("'462.5' is not a valid integer value")},
    {"frequencyKey", {{"frequency", "46x"}}, Trv("Please insert a numeric !")},
    {"band", {{"band", "929-932MHz(12.5k)"}}, {}, "frequency", Number(9310125)},
    {"bandByIndex", {{"band", "2"}}, {}, "channel", Text("9.375KHz")},
    {"bandUnknown",
     {{"band", "433MHz"}},
     Plain("'433MHz' is not one of: 130-180MHz(5K), "
           "130-180MHz(6.25K), 278-290MHz(6.25K), "
           "400-499MHz(12.5K), 929-932MHz(12.5k)")},
    {"polarity", {{"polarity", "invert"}}, {}, "polarity", Text("Invert")},
    {"capcode", {{"capcode.3", "2031614"}}, {}, "capcode.3", Text("2031614")},
    {"longInShortPair",
     {{"capcode.3", "2101249"}},
     Plain("Please insert a number between 0000007 to 2031615")},
    {"longPair",
     {{"pair.2", "Long"}, {"capcode.3", "2101249"}},
     {},
     "capcode.3",
     Text("0002101249")},
    {"longPairHidesTheSecond",
     {{"pair.2", "Long"}, {"capcode.3", "2101249"}},
     {},
     "capcode.4",
     nullptr},
    {"overLongLimit",
     {{"pair.2", "Long"}, {"capcode.3", "4291000001"}},
     Plain("Please insert a number between 0000007 to 4291000000")},
    {"capcodeNotNumeric", {{"capcode.3", "12a"}}, Plain("Please insert a numeric!")},
    {"capcodeGap",
     {{"pair.2", "Long"}, {"capcode.3", "2050000"}},
     Plain("2050000 is neither a short capcode (0 to 2031614) nor a long one (2101249 to "
           "4291000000): nothing is stored")},
    {"capcodeGapInAShortPair",
     {{"capcode.3", "2031615"}},
     Plain("2031615 is neither a short capcode (0 to 2031614) nor a long one (2101249 to "
           "4291000000): nothing is stored")},
    {"secondOfLong",
     {{"pair.1", "Long"}, {"capcode.2", "5"}},
     Plain("capcode.2 is the second half of the long capcode capcode.1 while pair.1 is Long: it "
           "shows \"1234560\", not \"5\"")},
    {"onCarriesToTheSecond",
     {{"pair.2", "Long"}, {"capcode.3", "2101249"}, {"capcode.3.on", "on"}},
     {},
     "capcode.4.on",
     true},
    {"nibbleMaskFollows",
     {{"capcode.1.on", "false"}, {"capcode.2.on", "no"}},
     {},
     "nibble_mask",
     Text("0000")},
    {"lock", {{"sequential_lock", "42"}}, {}, "sequential_lock", Number(42)},
    {"lockRange", {{"sequential_lock", "300"}}, Trv("Please insert a number between 0 and 255 !")},
    {"lockMinusOne", {{"sequential_lock", "-1"}}, Plain("Please insert a numeric!")},
    {"timeOut", {{"out_of_range_time", "256"}}, Trv("Please insert a number between 0 and 255 !")},
    {"delay", {{"message_delay", "65001"}}, Trv("Please insert a number between 0 and 65000 !")},
    {"delayEmpty", {{"message_delay", ""}}, Plain("no value given for message_delay")},
    {"period", {{"output.1.period", "1.55"}}, {}, "output.1.period", Text("1.5")},
    {"periodRange",
     {{"output.1.period", "25.6"}},
     Trv("Please insert a number between 0 and 25.5")},
    {"periodDots",
     {{"output.1.period", "1.2.3"}},
     Trv("Please insert a number between 0 and 25.5")},
    {"preScalerConverts",
     {{"output.2.period", "1.5"}, {"pre_scaler", "1 sec"}},
     {},
     "output.2.period",
     Text("1")},
    {"preScalerWithoutUnit", {{"pre_scaler", "25"}}, {}, "pre_scaler", Text("25 sec")},
    {"parity", {{"uart.parity", "even"}}, {}, "uart.parity", Text("even")},
    {"parityUnknown", {{"uart.parity", "mark"}}, Plain("'mark' is not one of: none, odd, even")},
    {"ledSignSets19200",
     {{"led_sign_output", "false"}, {"uart.baud", "2400"}, {"led_sign_output", "true"}},
     {},
     "uart.baud",
     Text("19200")},
    {"ledSignOffKeepsTheRate",
     {{"uart.baud", "4800"}, {"led_sign_output", "false"}},
     {},
     "uart.baud",
     Text("4800")},
    {"notABool",
     {{"fc_enable", "maybe"}},
     Plain("'maybe' is not on or off (true/false, on/off, yes/no)")},
    {"readPassword", {{"read_password", "12.5"}}, {}, "read_password", Text("12.5")},
    {"readPasswordKey", {{"read_password", "12a"}}, Trv("Please insert a numeric !")},
    {"readPasswordLong",
     {{"read_password", "12345678901"}},
     Plain("read_password holds at most 10 characters")},
    {"fcPassword", {{"fc_password.2", "Ab c"}}, {}, "fc_password.2", Text("Ab c")},
    {"header", {{"slot.3.header", "0d;0a"}}, {}, "slot.3.header", Text("0D;0A;")},
    {"headerNotHex",
     {{"slot.3.header", "0D;0G"}},
     Plain("'0G' in slot.3.header is no hexadecimal byte (entries such as 0D;0A)")},
    {"headerGap",
     {{"slot.3.header", "41; ;42"}},
     Plain("slot.3.header: a blank entry ends the list; nothing may follow it")},
    {"headerTooLong",
     {{"slot.3.header", "01;02;03;04;05;06;07;08;09;10;11;12;13;14;15;16;17;18;19;20;21;22;23;"
                        "24;25;26;27;28;29;30;31"}},
     Plain("slot.3.header holds at most 30 entries")},
    {"functionCommand",
     {{"slot.2.function_command", "1;  ;3"}},
     {},
     "slot.2.function_command",
     Text("01;00;03;00;")},
    {"slotOfTheSecond",
     {{"pair.1", "Long"}, {"slot.2.trailer", "0D"}},
     Plain("slot.2.trailer follows slot.1 while pair.1 is Long: it shows \"\", not \"0D\"")},
    {"unknownKey",
     {{"capcode.17", "1"}},
     Plain("unknown key 'capcode.17' (ledprog-cli set --help lists them)")},
    {"derived",
     {{"pllr", "000400"}},
     Plain("pllr follows from the other fields: it shows \"000300\", not \"000400\"")},
};

// The generator turns each case's name field into the test name, so a failure names the case
// rather than its index.
INSTANTIATE_TEST_SUITE_P(Table, FieldSet, testing::ValuesIn(kSetCases),
                         [](const testing::TestParamInfo<SetCase>& param) {
                             return std::string(param.param.name);
                         });

// What show prints, set takes back without change, one field at a time (the band
// too: the band a table shows is kept with its frequency).
TEST(Fields, ShownValuesSetBackChangeNothing) {
    // The varied image adds a long pair, a long capcode switched on, a header, a pre-scaler, a
    // period and a frequency. Round trips are then tried on states the start image does not have
    // as well.
    Image start = led::StartImage();
    Image varied = start;
    ASSERT_EQ(led::SetField(varied, "pair.3", "Long"), std::nullopt);
    ASSERT_EQ(led::SetField(varied, "capcode.5", "3223326721"), std::nullopt);
    ASSERT_EQ(led::SetField(varied, "capcode.5.on", "true"), std::nullopt);
    ASSERT_EQ(led::SetField(varied, "slot.1.header", "02;41"), std::nullopt);
    ASSERT_EQ(led::SetField(varied, "pre_scaler", "5 sec"), std::nullopt);
    ASSERT_EQ(led::SetField(varied, "output.4.period", "1275"), std::nullopt);
    ASSERT_EQ(led::SetField(varied, "frequency", "4620125"), std::nullopt);
    for (const Image& image : {start, varied}) {
        for (const auto& field : led::ShowFields(image)) {
            // Fields set cannot take, and fields shown with no value, have nothing to give back.
            if (!field.settable || std::holds_alternative<std::nullptr_t>(field.value)) {
                continue;
            }
            // Each field is set on a fresh copy, so one field's round trip cannot disturb the
            // next.
            Image copy = image;
            const auto refused = led::SetField(copy, field.key, led::ValueText(field.value));
            // The second capcode of a long pair and its slot follow the first: the
            // window disables them.
            if (refused && refused->text.ends_with("while pair.3 is Long")) {
                continue;
            }
            EXPECT_EQ(refused, std::nullopt) << field.key;
            // Setting back what show printed must leave every byte as it was, not merely show the
            // same value.
            EXPECT_EQ(copy, image) << field.key << "=" << led::ValueText(field.value);
        }
    }
}

// A slot header is given before pair.1 is made Long. A stray value is then written straight into
// byte 0x1F7, and the page show holds is stored.
TEST(Fields, ShownPageStoreCopiesLongPairs) {
    Image image = led::StartImage();
    ASSERT_EQ(led::SetField(image, "slot.1.header", "0D"), std::nullopt);
    ASSERT_EQ(led::SetField(image, "pair.1", "Long"), std::nullopt);
    image[0x1F7] = 5; // slot 2 as a file might leave it
    led::StoreShownPage(image);
    // Headers come back in the form show prints, with a trailing semicolon, as the header case in
    // kSetCases also expects.
    EXPECT_EQ(led::ShowSlot(image, 1).header, "0D;");
}

// The capcode.3 change is explained by its field, so none of its bytes appear in diff.bytes.
TEST(Fields, DiffNamesFieldsThenOtherBytes) {
    const Image a = led::StartImage();
    Image b = a;
    ASSERT_EQ(led::SetField(b, "capcode.3", "1765432"), std::nullopt);
    // Each byte below appears only in diff.bytes, because no field explains it.
    b[0x0E0] ^= 0xFF;        // a byte no field shows
    b[0x206 + 29] = 0x55;    // a header byte beyond the header's length
    b[0x0A0 + 4 * 5] = 0x11; // a capcode record's first byte, not interpreted
    const auto diff = led::DiffImages(a, b);
    ASSERT_EQ(diff.fields.size(), 1u);
    EXPECT_EQ(diff.fields[0].key, "capcode.3");
    EXPECT_EQ(diff.fields[0].label, "Capcode #3");
    EXPECT_EQ(diff.fields[0].a, Text("0000001"));
    EXPECT_EQ(diff.fields[0].b, Text("1765432"));
    ASSERT_EQ(diff.bytes.size(), 3u);
    // Byte ranges come out in address order. 0x0A0 + 4 * 5 = 0x0B4 comes first, then 0x0E0 as a
    // range of one byte (first equals last), then 0x206 + 29 = 0x223.
    EXPECT_EQ(diff.bytes[0].first, 0x0B4u);
    EXPECT_EQ(diff.bytes[1].first, 0x0E0u);
    EXPECT_EQ(diff.bytes[1].last, 0x0E0u);
    EXPECT_EQ(diff.bytes[2].first, 0x223u);
    EXPECT_TRUE(led::DiffImages(a, a).Equal());

    // A capcode switched on also changes the nibble mask and its copies: all
    // explained by the fields, none left as bytes.
    Image c = a;
    // Switching capcode.3 on also changes the nibble mask bytes. The test expects them all to be
    // accounted for by the two fields, listed in show's order.
    ASSERT_EQ(led::SetField(c, "capcode.3.on", "true"), std::nullopt);
    const auto on = led::DiffImages(a, c);
    EXPECT_TRUE(on.bytes.empty());
    ASSERT_EQ(on.fields.size(), 2u);
    EXPECT_EQ(on.fields[0].key, "capcode.3.on");
    EXPECT_EQ(on.fields[1].key, "nibble_mask");
}

// A change is named by the field it was made in, not by a field that followed it:
// the first listed of several that differ may be one the change reset.
TEST(Fields, ChangeIsNamedByTheFieldTheOthersFollow) {
    // With a period, a new pre-scaler changes the period shown too.
    Image start = led::StartImage();
    // With a period of 2 set, a new pre-scaler also changes the period shown. The pre-scaler case
    // therefore differs in two fields, yet must be named by the pre-scaler.
    ASSERT_EQ(led::SetField(start, "output.1.period", "2"), std::nullopt);
    const struct {
        std::vector<std::pair<const char*, const char*>> set;
        const char* label;
    } cases[] = {
        {{{"capcode.3", "1765432"}}, "Capcode #3"},
        {{{"capcode.3.on", "true"}}, "Capcode #3 ON"},
        {{{"band", "929-932MHz(12.5k)"}}, "Range Of Freq."},
        {{{"pair.2", "Long"}}, "Capcode #3/#4 Short/Long"},
        {{{"output.1.period", "3"}}, "Output 1 Period"},
        {{{"pre_scaler", "5 sec"}}, "Pre-Scaler of Period"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        Image after = start;
        for (const auto& [key, value] : c.set) {
            ASSERT_EQ(led::SetField(after, key, value), std::nullopt) << key << "=" << value;
        }
        // No assignments leave the images equal, and the label is then empty.
        EXPECT_EQ(led::ChangedFieldLabel(start, after), c.label);
    }
    // A byte no field shows names nothing.
    Image mask = start;
    // Flipping all bits of a byte no field shows differs only in raw bytes, so no label is given.
    mask[0x0E0] ^= 0xFF;
    EXPECT_EQ(led::ChangedFieldLabel(start, mask), "");
}

// Verify names what differs by the window's captions: each field has its own.
TEST(Fields, LabelsAreTheWindowsCaptionsAndTellFieldsApart) {
    // Labels must be non-empty and distinct, since verify names differences by label alone; byKey
    // keeps each key's label for the checks below.
    std::set<std::string> labels;
    std::map<std::string, std::string> byKey;
    for (const auto& f : led::ShowFields(led::StartImage())) {
        EXPECT_FALSE(f.label.empty()) << f.key;
        EXPECT_TRUE(labels.insert(f.label).second) << f.label << " names two fields";
        byKey[f.key] = f.label;
    }
    const std::pair<const char*, const char*> cases[] = {
        {"band", "Range Of Freq."},
        {"frequency", "Freq."},
        {"capcode.16", "Capcode #16"},
        {"capcode.9.on", "Capcode #9 ON"},
        {"pair.8", "Capcode #15/#16 Short/Long"},
        {"uart.baud", "UART Baud Rate"},
        {"slot.12.timeout", "Serial Output Capcode #12 Timeout Chars."},
        {"output.9.period", "Output 9 Period"},
        {"output.3.power_up", "Power Up Output 3"},
        {"sequential_lock", "Sequential Lock"},
    };
    for (const auto& [key, label] : cases) {
        // operator[] inserts an empty label for a key show never listed, so a missing key fails
        // here as a mismatch.
        EXPECT_EQ(byKey[key], label) << key;
    }
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The companion as a script writer runs it: tables no window would make are not
// written unasked, set gives the same file whatever the order of its values, a
// table goes to text and back unchanged, and output that cannot be written fails.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capcode.h"
#include "device.h"
#include "receivers.h"

namespace {

using led::test::Filled;
using led::test::RandomBytes;

namespace fs = std::filesystem;
namespace sim = led::sim;
using led::Image;
using led::test::CliEnv;
using led::test::CliRun;
using led::test::Describe;
using led::test::FileConfig;
using led::test::Load;
using led::test::Receiver;
using led::test::ReceiverTable;
using led::test::RunCli;
using led::test::Said;
using led::test::SameData;
using led::test::Save;
using led::test::Span;
using led::test::Stamped;
using led::test::TempDir;

// Substring test, used where the message holds more lines than the one being checked, or where its
// exact text is built elsewhere.
bool Has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A start table whose band code is 9, just past the window's accepted codes 0 to 4, while every
// other byte is the start table's own. It serves both as junk that write refuses and as a table
// that show and set must keep byte for byte.
Image Band9() {
    Image image = led::StartImage();
    image[led::field::kBandIndex] = 9;
    return image;
}

// Copies a bank's bytes over the front of a fresh Image and asks whether its stamp is valid; the
// bank must hold no more bytes than an Image does.
bool StampMatches(const led::test::Bytes& bank) {
    Image image;
    std::copy(bank.begin(), bank.end(), image.begin());
    return led::HasValidStamp(image);
}

// A table a window made, with values of every kind.
Image Varied() {
    // Goes through SetFields, the same rules set applies, so the result is a table a window could
    // make. pair.2 is Long because capcode.3 holds a long number; the set test below relies on
    // that when it refuses pair.2=Short.
    Image image = led::StartImage();
    const auto result = led::SetFields(image, {{"pair.2", "Long"},
                                               {"capcode.3", "2101249"},
                                               {"capcode.3.on", "true"},
                                               {"frequency", "4620125"},
                                               {"slot.1.header", "0d;0a"},
                                               {"pre_scaler", "5 sec"},
                                               {"output.2.period", "30"},
                                               {"fc_password.1", "secret"},
                                               {"sequential_lock", "42"}});
    // gtest streams the message only when the check fails, so refusal is dereferenced only when it
    // holds a value; the image is returned either way.
    EXPECT_FALSE(result.refusal.has_value()) << result.refusal->text;
    return image;
}

// name feeds SCOPED_TRACE, and problem is matched as a substring after the program's prefix. That
// is why the random table's problem is only the start of a model line: the rest depends on the
// bytes.
struct Junk {
    const char* name;
    Image image;
    const char* problem; // a line of the list
};

// Four tables that each fail a different check: all zeros, random bytes, all 0xFF, and a band code
// out of range.
std::vector<Junk> JunkTables() {
    return {
        {"zeros", Filled(0x00), "  pllr: 000000 is not the band's 000500"},
        {"random", RandomBytes(99), "  model: '"},
        {"0xFF", Filled(0xFF), "  band: code 255 is none of the window's bands (0 to 4)"},
        {"band 9", Band9(), "  band: code 9 is none of the window's bands (0 to 4)"},
    };
}

// Each junk table, with and without -q: refused with the list, the receiver
// untouched; with --force written, and verify then passes with the list as a warning.
TEST(CliJunk, RefusedUnlessForcedAndVerifyWarns) {
    TempDir dir;
    for (const auto& junk : JunkTables()) {
        SCOPED_TRACE(junk.name);
        const std::string file = dir / (std::string(junk.name) + ".tbl");
        Save(file, junk.image);
        // -q must not hide the refusal: the same list and status appear with and without it.
        for (const bool quiet : {false, true}) {
            Receiver receiver(Receiver::Holding(ReceiverTable()));
            std::vector<std::string> args = {"write", file, "--port", receiver.Port()};
            if (quiet) {
                args.push_back("-q");
            }
            // A fresh receiver per run, so a refused write can be seen to leave both the write
            // flag and bank 0 as they started.
            const CliRun run = RunCli(args);
            EXPECT_EQ(run.status, 1) << Describe(run);
            EXPECT_TRUE(Has(run.err, Said(file + " holds what no window would make:")));
            EXPECT_TRUE(Has(run.err, "ledprog-cli: " + std::string(junk.problem))) << run.err;
            EXPECT_TRUE(run.err.ends_with(Said("nothing was written; --force writes it anyway")));
            EXPECT_EQ(run.out, "");
            // Nothing reached the receiver, and bank 0 still holds the receiver's own table.
            EXPECT_FALSE(receiver.Wrote());
            EXPECT_TRUE(receiver.Bank(0) == Span(ReceiverTable()));
        }

        // Yet another fresh receiver, so the forced write is the only thing that changed it.
        Receiver receiver(Receiver::Holding(ReceiverTable()));
        const CliRun forced = RunCli({"write", file, "--force", "--port", receiver.Port()});
        EXPECT_EQ(forced.status, 0) << Describe(forced);
        EXPECT_TRUE(Has(forced.err, Said("--force: writing it anyway")));
        EXPECT_TRUE(forced.err.ends_with("Transmit Success!\n"));
        // After the forced write both banks hold the same bytes, and the stamp is valid even when
        // the file's own stamp bytes are junk (all zeros, all 0xFF).
        EXPECT_TRUE(receiver.Bank(0) == receiver.Bank(1));
        EXPECT_TRUE(StampMatches(receiver.Bank(0)));
        // The junk really went out: bank 0 no longer equals the table the receiver started with.
        EXPECT_FALSE(receiver.Bank(0) == Span(ReceiverTable()));

        // verify still succeeds on the forced table, but it repeats the same problem list on
        // standard error as a warning.
        const CliRun verify = RunCli({"verify", file, "-q", "--port", receiver.Port()});
        EXPECT_EQ(verify.status, 0) << Describe(verify);
        EXPECT_TRUE(Has(verify.err, Said(file + " holds what no window would make:")))
            << verify.err;
        EXPECT_TRUE(Has(verify.err, "ledprog-cli: " + std::string(junk.problem)));
    }
}

// A list of more than twenty problems shows the first twenty and counts the rest.
TEST(CliJunk, ALongListShowsTwentyAndCountsTheRest) {
    TempDir dir;
    const std::string file = dir / "0xFF.tbl";
    // All 0xFF but this model's name: taken as it is, not converted.
    Image junk = Filled(0xFF);
    // Every byte is 0xFF except the model text, so the model check passes and the many other
    // checks yield the long list.
    led::WriteModelText(junk);
    Save(file, junk);
    // What write checks: the table as the window opens it and stores it to send.
    Image opened = junk;
    // Reproduces what write does before checking, mask update then stored page, so the expected
    // list has the same lines in the same order as the program's.
    led::UpdateNibbleMask(opened, led::ShownCapcodeNumbers(opened));
    led::StoreShownPage(opened);
    const auto problems = led::TableProblems(opened);
    // More than twenty problems are needed, or the truncation path would not run.
    ASSERT_GT(problems.size(), 20u);

    Receiver receiver(Receiver::Holding(ReceiverTable()));
    const CliRun run = RunCli({"write", file, "--port", receiver.Port()});
    EXPECT_EQ(run.status, 1) << Describe(run);
    std::string list = file + " holds what no window would make:";
    // Header, the first twenty problems each indented two spaces, then a count of the rest. With
    // 27 problems the last line reads "  ... and 7 more".
    for (std::size_t i = 0; i < 20; ++i) {
        list += "\n  " + problems[i];
    }
    list += "\n  ... and " + std::to_string(problems.size() - 20) + " more";
    // Exact equality: nothing else may appear on standard error besides the list and the closing
    // line.
    EXPECT_EQ(run.err, Said(list + "\nnothing was written; --force writes it anyway"));
    EXPECT_FALSE(receiver.Wrote());
}

// Each case: the values given in one order and in the reverse order make the same
// file, and the file changed.
TEST(CliSet, KeysInEitherOrderGiveTheSameFile) {
    // Each case pairs keys that depend on one another (band and frequency, pre_scaler and period,
    // pair and capcode). If set applied them strictly in the given order, the two orders would
    // give different files.
    const std::vector<std::vector<std::string>> cases = {
        {"band=929-932MHz(12.5k)", "frequency=9310125"},
        {"pre_scaler=1 sec", "output.1.period=24"},
        {"pair.3=Long", "capcode.5=2101250", "capcode.5.on=true"},
        {"led_sign_output=false", "uart.baud=9600"},
        {"pair.1=Short", "capcode.1=2", "capcode.2=3"},
        {"band=400-499MHz(12.5K)", "frequency=4620125", "sequential_lock=7"},
    };
    TempDir dir;
    const Image start = Varied();
    for (const auto& values : cases) {
        SCOPED_TRACE(values.front());
        const std::vector<std::string> reversed(values.rbegin(), values.rend());
        std::vector<Image> results;
        for (const auto* order : {&values, &reversed}) {
            // The file is saved anew from Varied before each order, so both runs start from the
            // same bytes.
            const std::string file = dir / "f.tbl";
            Save(file, start);
            std::vector<std::string> args = {"set", file};
            args.insert(args.end(), order->begin(), order->end());
            const CliRun run = RunCli(args);
            EXPECT_EQ(run.status, 0) << Describe(run);
            results.push_back(Load(file));
        }
        EXPECT_TRUE(results[0] == results[1]);
        // The values must actually change the table, or equal results would prove nothing.
        EXPECT_FALSE(results[0] == start);
    }
}

// Each case: set's message on standard error, and whether the file changed.
TEST(CliSet, TellsWhatWasStoredOtherwiseAndRefusesWhatIsNotKept) {
    struct Case {
        std::vector<std::string> values;
        int status;
        std::string err;
        bool changed;
    };
    // The expected messages carry the rules. A band change moves the frequency too, and says so.
    // With pre_scaler 25 sec the period 24 is stored as 0. Giving pllr, mult and model the values
    // the table already shows is silent and changes nothing. A pllr other than the derived 000300
    // is refused.
    const Case cases[] = {
        {{"band=400-499MHz(12.5K)"}, 0, "", false}, // the file's own band: nothing changes
        {{"band=130-180MHz(5K)"}, 0, Said("frequency changes too: 4620125 -> 1590000"), true},
        {{"pre_scaler=25 sec", "output.2.period=24"},
         0,
         Said("output.2.period=24 is stored as \"0\""),
         true},
        {{"pair.2=Short"},
         1,
         Said("pair.2=Short is not kept: the window's rules make it \"Long\": the window shows the "
              "pair Long while capcode.3 holds a long number (0002101249); give capcode.3 a short "
              "number in the same call\npair.2=Short refused: FILE is left unchanged."),
         false},
        {{"pllr=000300", "mult=3", "model=SIGN  V02.40"}, 0, "", false},
        {{"pllr=000500"},
         1,
         Said("pllr follows from the other fields: it shows \"000300\", not \"000500\"\n"
              "pllr=000500 refused: FILE is left unchanged."),
         false},
    };
    TempDir dir;
    const Image start = Varied();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.front());
        const std::string file = dir / "f.tbl";
        Save(file, start);
        std::vector<std::string> args = {"set", file};
        args.insert(args.end(), c.values.begin(), c.values.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        std::string err = c.err;
        // FILE in an expected message stands for the path; only the first occurrence is replaced,
        // and no case has more than one.
        if (const auto at = err.find("FILE"); at != std::string::npos) {
            err.replace(at, 4, file);
        }
        EXPECT_EQ(run.err, err);
        // The file must change exactly when the case says so; a refused set leaves it byte for
        // byte.
        EXPECT_EQ(Load(file) != start, c.changed);
    }
}

// A table's show --json document as KEY=VALUE words, null as KEY=null.
std::vector<std::string> AsWords(const std::string& json) {
    std::vector<std::string> words;
    // ordered_json keeps the keys in show's order. Strings go in bare, null as the word null, and
    // other values as their JSON text, so {"sequential_lock": 42} gives sequential_lock=42 and
    // {"pair.2": "Long"} gives pair.2=Long.
    const auto document = nlohmann::ordered_json::parse(json);
    for (const auto& [key, value] : document.items()) {
        words.push_back(key + "=" +
                        (value.is_string() ? value.get<std::string>()
                         : value.is_null() ? std::string("null")
                                           : value.dump()));
    }
    return words;
}

std::vector<std::pair<const char*, Image>> TablesToKeep() {
    // A receiver's table: bytes no field shows, unlike the start configuration's.
    Image receiver = Varied();
    // Two bytes no field shows are changed, then the table is stamped again so its stamp fits the
    // edited bytes. The round trip must keep such bytes as well.
    receiver[0x0E5] = 0x99;
    receiver[0x206 + 20] = 0x41;
    led::StampImage(receiver);
    return {{"start", led::StartImage()},
            {"varied", Varied()},
            {"receiver", receiver},
            {"band 9", Band9()}};
}

// Every key show --json prints, set back in one call: the file stays byte for byte.
TEST(CliSet, EveryShownKeySetBackLeavesTheFile) {
    TempDir dir;
    // Every shown key is given back to set in one call; any key that set rewrote differently, or
    // any unshown byte it reset, would break the byte-for-byte equality.
    for (const auto& [name, table] : TablesToKeep()) {
        SCOPED_TRACE(name);
        const std::string file = dir / "t.tbl";
        Save(file, table);
        const CliRun show = RunCli({"show", "--json", file});
        ASSERT_EQ(show.status, 0) << Describe(show);
        std::vector<std::string> args = {"set", file};
        const auto words = AsWords(show.out);
        args.insert(args.end(), words.begin(), words.end());
        const CliRun set = RunCli(args);
        EXPECT_EQ(set.status, 0) << Describe(set);
        EXPECT_TRUE(Load(file) == table);
    }
}

// show --json, then set --from: the same table, made anew or over another one, from
// a file or from standard input.
TEST(CliSet, FromAShownDocumentMakesTheSameTable) {
    TempDir dir;
    for (const auto& [name, table] : TablesToKeep()) {
        SCOPED_TRACE(name);
        const std::string file = dir / "t.tbl";
        Save(file, table);
        const std::string document = dir / "t.json";
        const CliRun show = RunCli({"show", "--json", file});
        ASSERT_EQ(show.status, 0);
        std::ofstream(document) << show.out;

        const std::string made = dir / "made.tbl";
        // Removed first so that set --from has to make the file from nothing; remove returns false
        // instead of throwing when the file is not there.
        fs::remove(made);
        const CliRun fresh = RunCli({"set", made, "--from", document});
        EXPECT_EQ(fresh.status, 0) << Describe(fresh);
        EXPECT_TRUE(Load(made) == table);

        const std::string other = dir / "other.tbl";
        Save(other, FileConfig());
        // The document arrives on standard input through "-" and lands over a different table, so
        // nothing of FileConfig may survive.
        const CliRun over = RunCli({"set", other, "--from", "-"}, {}, show.out);
        EXPECT_EQ(over.status, 0) << Describe(over);
        EXPECT_TRUE(Load(other) == table);
    }
}

// Each bad document fails with status 1 and its reason, and the file stays the start table. A
// fraction is refused even for frequency, and JSON that is cut short or is not an object is
// refused before any key is looked at.
TEST(CliSet, DocumentValuesMustHaveTheirKeysTypes) {
    TempDir dir;
    const std::string file = dir / "t.tbl";
    Save(file, led::StartImage());
    struct Case {
        std::string json;
        std::string err;
    };
    const Case cases[] = {
        {R"({"sequential_lock": "42"})", "sequential_lock takes an integer, not a string"},
        {R"({"capcode.1.on": 1})", "capcode.1.on takes a boolean, not an integer"},
        {R"({"frequency": 462.0125})", "a key takes a boolean, a whole number, a string or null"},
        {R"([1, 2])", "is no JSON object of keys and values"},
        {R"({"sequential_lock": )", "is no JSON document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const CliRun run = RunCli({"set", file, "--from", "-"}, {}, c.json);
        EXPECT_EQ(run.status, 1) << Describe(run);
        EXPECT_TRUE(Has(run.err, c.err)) << run.err;
        EXPECT_TRUE(Load(file) == led::StartImage());
    }
}

// A file of another model is converted only when asked, and set says what changes.
TEST(CliSet, AnotherModelsFileIsConvertedOnlyWithYes) {
    TempDir dir;
    Image foreign = Varied();
    const char model[] = "KTRV  V1.00";
    // sizeof model counts the terminating NUL, so twelve bytes are copied into the model text
    // field.
    std::copy_n(model, sizeof model, foreign.begin() + led::field::kModelText);
    const std::string file = dir / "ktrv.tbl";
    Save(file, foreign);

    // Without --yes, set refuses the other model's file and leaves it as it was, even for a
    // harmless key.
    const CliRun refused = RunCli({"set", file, "sequential_lock=5"});
    EXPECT_EQ(refused.status, 1) << Describe(refused);
    EXPECT_TRUE(Has(refused.err, "--yes converts it; it is left unchanged."));
    EXPECT_TRUE(Load(file) == foreign);

    const CliRun converted = RunCli({"set", file, "--yes", "sequential_lock=5"});
    EXPECT_EQ(converted.status, 0) << Describe(converted);
    EXPECT_TRUE(Has(converted.err, "ledprog-cli: --yes: " + file +
                                       " is converted; converting it "
                                       "keeps its band, frequency, polarity, capcodes, pairs and "
                                       "sequential lock"));
    const Image now = Load(file);
    EXPECT_TRUE(led::IsOwnModel(now));
    EXPECT_EQ(now[led::field::kSequentialLock], 5);
    // The capcodes and frequency are kept; the serial-output settings are not.
    EXPECT_TRUE(std::equal(now.begin() + 0xA0, now.begin() + 0xE0, foreign.begin() + 0xA0));
    // The header lengths come back as the start table's, showing that the serial-output settings
    // were reset by the conversion.
    EXPECT_EQ(now[led::field::kHeaderLengths], led::StartImage()[led::field::kHeaderLengths]);
}

// Each case: a command whose standard output is /dev/full (or whose trace is)
// fails with the reason; read -o - gives the table itself.
TEST(CliOutput, WhatCannotBeWrittenFailsTheCommand) {
    TempDir dir;
    const std::string file = dir / "t.tbl";
    Save(file, Varied());
    const std::string other = dir / "o.tbl";
    Save(other, led::StartImage());
    Receiver receiver(Receiver::Holding(ReceiverTable()));
    Receiver second(Receiver::Holding(ReceiverTable()));
    const std::string noRoom = "cannot write to standard output: No space left on device";
    // full defaults to true: standard output goes to /dev/full. The trace case leaves standard
    // output a pipe and puts the trace file there instead.
    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool full = true;
    };
    const Case cases[] = {
        {{"show", file}, noRoom},
        {{"show", "--json", file}, noRoom},
        {{"diff", file, other}, noRoom},
        {{"ports", "--port", receiver.Port()}, noRoom},
        {{"firmware", "--port", receiver.Port()}, noRoom},
        {{"read", "-o", "-", "--port", receiver.Port()}, noRoom},
        {{"verify", "--all", file, "--port", receiver.Port(), "--port", second.Port()}, noRoom},
        {{"firmware", "--port", receiver.Port(), "--trace", "/dev/full"},
         "cannot write the trace file /dev/full: No space left on device",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Writing to /dev/full fails with ENOSPC, which the program must report with status 1
        // instead of ignoring.
        const CliRun run = RunCli(
            c.args, CliEnv{.set = {}, .terminal = false, .output = c.full ? "/dev/full" : ""});
        EXPECT_EQ(run.status, 1) << Describe(run);
        EXPECT_TRUE(Has(run.err, Said(c.err))) << run.err;
    }

    // read -o - writes the raw table to standard output and its message to standard error; the
    // bytes must equal a read saved to a file.
    const CliRun table = RunCli({"read", "-o", "-", "--port", receiver.Port()});
    EXPECT_EQ(table.status, 0) << Describe(table);
    EXPECT_EQ(table.err, "Read Sucess!\n");
    const CliRun saved = RunCli({"read", "-o", dir / "r.tbl", "--port", receiver.Port()});
    EXPECT_EQ(saved.status, 0);
    const Image read = Load(dir / "r.tbl");
    EXPECT_EQ(table.out, std::string(read.begin(), read.end()));
}

// Each case: standard output, or standard error, is a pipe whose reader went away
// (`| head` that has had enough): the command does what it was asked, then fails
// with the reason where it can still be told, instead of being ended by the broken
// pipe.
TEST(CliOutput, AReaderThatWentAwayFailsTheCommandWithoutEndingIt) {
    TempDir dir;
    const std::string file = dir / "t.tbl";
    Save(file, Varied());
    Receiver receiver(Receiver::Holding(ReceiverTable()));
    const std::string saved = dir / "r.tbl";
    const std::string broken = Said("cannot write to standard output: Broken pipe");
    struct Case {
        std::vector<std::string> args;
        bool outputClosed;
        std::string err;
    };
    // In the last case standard output is fine but standard error's reader is gone. The read still
    // saves its file, the failure can be told nowhere, so the expected error text is empty, yet
    // the status is still 1.
    const Case cases[] = {
        {{"show", file}, true, broken},
        {{"ports", "--port", receiver.Port()}, true, broken},
        {{"read", "-o", "-", "--port", receiver.Port()}, true, "Read Sucess!\n" + broken},
        {{"read", "-o", saved, "--port", receiver.Port()}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Exactly one of the two readers is closed in each case, chosen by outputClosed.
        const CliRun run = RunCli(c.args, CliEnv{.set = {},
                                                 .terminal = false,
                                                 .output = {},
                                                 .outputClosed = c.outputClosed,
                                                 .errorClosed = !c.outputClosed});
        EXPECT_EQ(run.status, 1) << Describe(run);
        EXPECT_EQ(run.err, c.err);
    }
    // The read whose standard error had no reader still saved the receiver's table.
    EXPECT_TRUE(SameData(Load(saved), ReceiverTable()));
}

TEST(CliDiff, FilesOfOtherSizesDiffer) {
    TempDir dir;
    const std::string a = dir / "a.tbl";
    const std::string b = dir / "b.tbl";
    Save(a, Varied());
    Save(b, Varied());
    // Appending four bytes makes the sizes 4100 and 4104, and diff reports only the size line and
    // fails.
    std::ofstream(b, std::ios::app) << "more";
    const CliRun run = RunCli({"diff", a, b});
    EXPECT_EQ(run.status, 1) << Describe(run);
    EXPECT_EQ(run.out, "size: 4100 -> 4104\n");
}

// What a script writer expects of the command line itself.
TEST(CliConventions, HelpCommandDoubleDashAndErrorLines) {
    TempDir dir;
    // help COMMAND prints the same text as COMMAND --help; an unknown topic is a usage error,
    // status 2.
    for (const char* command : {"write", "set", "read"}) {
        const CliRun help = RunCli({"help", command});
        const CliRun own = RunCli({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, own.out);
    }
    EXPECT_EQ(RunCli({"help"}).out, RunCli({"--help"}).out);
    EXPECT_EQ(RunCli({"help", "frobnicate"}).status, 2);

    // A name starting with a dash must follow "--" to be taken as a path instead of an option.
    const std::string odd = dir / "-odd.tbl";
    Save(odd, Varied());
    const CliRun show = RunCli({"show", "--json", "--", odd});
    EXPECT_EQ(show.status, 0) << Describe(show);
    const CliRun set = RunCli({"set", "--", odd, "sequential_lock=3"});
    EXPECT_EQ(set.status, 0) << Describe(set);
    EXPECT_EQ(Load(odd)[led::field::kSequentialLock], 3);

    // Every line of a failure starts with the program's name.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"verify", dir / "missing.tbl"},
                                               {"set", odd, "frequency=4620100"},
                                               {"firmware", "--port", dir / "no-port"},
                                               {"frobnicate"}}) {
        const CliRun run = RunCli(args);
        EXPECT_NE(run.status, 0);
        std::istringstream lines(run.err);
        // rfind at position 0 is a prefix test: each line starts with the program's name or is the
        // "Try '...'" hint.
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line.rfind("ledprog-cli: ", 0) == 0 || line.rfind("Try '", 0) == 0) << line;
        }
    }
}

// A busy port: the --all table gives the reason, and standard error names the port
// once per line.
TEST(CliAll, TheTableNamesWhyAPortFailed) {
    TempDir dir;
    const std::string file = dir / "t.tbl";
    Save(file, Varied());
    Receiver free(Receiver::Holding(ReceiverTable()));
    Receiver taken(Receiver::Holding(ReceiverTable()));
    // An exclusive, non-blocking lock on the second receiver's port makes the program find it
    // busy. Closing the descriptor after the run releases the lock.
    const int holder = ::open(taken.Port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const CliRun run =
        RunCli({"write", "--all", file, "--port", free.Port(), "--port", taken.Port()});
    ::close(holder);
    EXPECT_EQ(run.status, 1) << Describe(run);
    EXPECT_TRUE(Has(run.out, "The target board is not found ! (busy: in use by another program)"))
        << run.out;
    // Each line of standard error names the port once; the next check rules out the port's name
    // being repeated at the start of a line.
    EXPECT_TRUE(Has(run.err, Said(taken.Port() + ": " + led::kNotFound + "\n" + taken.Port() +
                                  ": busy: in use by another program")))
        << run.err;
    EXPECT_FALSE(Has(run.err, taken.Port() + ": " + taken.Port()));
    // The busy port was never written, and the run fails with status 1 because of that one port.
    EXPECT_FALSE(taken.Wrote());
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line companion as a technician runs it: the real program as a child
// process, against emulated receivers on pseudo-terminals, judged by its exit
// status, what it prints where, the files it leaves and the receivers' memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configs.h"
#include "device.h"
#include "emulator.h"
#include "fields.h"
#include "frame.h"
#include "image.h"
#include "receivers.h"
#include "run_cli.h"
#include "tablefile.h"
#include "trace.h"

namespace {

namespace fs = std::filesystem;
namespace sim = led::sim;
using led::Image;
using led::test::Bytes;
using led::test::CliEnv;
using led::test::CliRun;
using led::test::Describe;
using led::test::FileConfig;
using led::test::Load;
using led::test::PortFileName;
using led::test::Receiver;
using led::test::ReceiverTable;
using led::test::RunCli;
using led::test::Said;
using led::test::SameData;
using led::test::Save;
using led::test::Span;
using led::test::Stamped;
using led::test::TempDir;

const std::string kOverwrite = led::kConfirmOverwrite;
const std::string kNotFound = led::kNotFound;

// Round trip against one intact receiver: read saves a file, then verify compares that file with
// the same receiver. Both results go to standard error and standard output stays empty.
TEST(CliRead, ReadThenVerifyTheSameReceiver) {
    TempDir dir;
    Receiver receiver(Receiver::Holding(ReceiverTable()));
    const std::string file = dir / "read.tbl";

    const CliRun read = RunCli({"read", "--port", receiver.Port(), "-o", file});
    EXPECT_EQ(read.status, 0) << Describe(read);
    EXPECT_EQ(read.err, "Read Sucess!\n");
    EXPECT_EQ(read.out, "");
    // A fresh window's image with the receiver's data; its stamp is not the receiver's.
    Image expected = led::StartImage();
    // Only the first kChecksummedSize bytes come from the receiver. Every byte after them keeps
    // StartImage's value, so comparing whole images also checks that nothing past that span is
    // carried into the file.
    std::copy_n(ReceiverTable().begin(), led::field::kChecksummedSize, expected.begin());
    EXPECT_TRUE(Load(file) == expected);

    const CliRun verify = RunCli({"verify", "--port", receiver.Port(), file});
    EXPECT_EQ(verify.status, 0) << Describe(verify);
    EXPECT_EQ(verify.err, "Verify Success!\n");
    // Wrote() stays false because read and verify only question the receiver and never send it
    // data.
    EXPECT_FALSE(receiver.Wrote());
}

// The file holds FileConfig while the receiver holds ReceiverTable, so verify must see a
// difference and exit with status 1.
TEST(CliVerify, MismatchFailsWithTheWindowsMessage) {
    TempDir dir;
    Receiver receiver(Receiver::Holding(ReceiverTable()));
    const std::string file = dir / "other.tbl";
    Save(file, FileConfig());

    // rfind(..., 0) == 0 only asks that standard error start with this line; the lines naming the
    // differing fields may follow it (see MismatchNamesTheFieldsThatDiffer).
    const CliRun run = RunCli({"verify", "--port", receiver.Port(), file});
    EXPECT_EQ(run.status, 1) << Describe(run);
    // probe 129, read 130.
    EXPECT_EQ(run.err.rfind("ledprog-cli: Verify Error! Htag = 130\n", 0), 0u) << run.err;
}

// Four cases: bank 1's stamp or bank 1's data is damaged, each with and without --yes, while bank
// 0's data is damaged in every case. Without --yes the copy question is answered No: status 1 and
// no file. With --yes it is answered Yes: status 0 and the file is saved. In no case is the
// receiver written.
TEST(CliRead, BothBanksDamagedAsksAndNoKeepsTheFileUnwritten) {
    TempDir dir;
    // Bank 1 damaged in its stamp, or under a consistent stamp in its data: either
    // way no bank vouches for what is read.
    const auto damaged = [](bool bank1Stamp) {
        // damaged returns a preparation callable that captures bank1Stamp by value, so each case
        // builds a fresh Receiver with its own damage.
        return [bank1Stamp](sim::Receiver& r) {
            // The table is loaded first so the damage below falls on good data.
            Receiver::Holding(ReceiverTable())(r);
            r.DamageBankData(0);
            if (bank1Stamp) {
                r.DamageBankStamp(1);
            } else {
                r.DamageBankData(1);
            }
        };
    };
    struct Case {
        bool bank1Stamp;
        std::vector<std::string> extra;
        int status;
        std::string err;
        bool saved;
    };
    const Case cases[] = {
        {true,
         {},
         1,
         Said(std::string(led::kConfirmCopy) + " -> No (answer Yes with --yes)"),
         false},
        {true,
         {"--yes"},
         0,
         Said(std::string(led::kConfirmCopy) + " -> Yes") + "Read Sucess!\n",
         true},
        {false,
         {},
         1,
         Said(std::string(led::kConfirmCopy) + " -> No (answer Yes with --yes)"),
         false},
        {false,
         {"--yes"},
         0,
         Said(std::string(led::kConfirmCopy) + " -> Yes") + "Read Sucess!\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bank1Stamp ? "bank 1's stamp" : "bank 1's data");
        Receiver receiver(damaged(c.bank1Stamp));
        // The name joins bank1Stamp and the count of extra arguments; for example {true,
        // {"--yes"}} gives "read11.tbl" and {false, {}} gives "read00.tbl". Distinct paths keep a
        // file saved by one case from making fs::exists true for a later refused case.
        const std::string file =
            dir / ("read" + std::to_string(c.bank1Stamp) + std::to_string(c.extra.size()) + ".tbl");
        std::vector<std::string> args = {"read", "--port", receiver.Port(), "-o", file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(fs::exists(file), c.saved);
        EXPECT_FALSE(receiver.Wrote());
    }
}

// A Read that rewrote bank 0 from bank 1 says so after its result; both lines are
// the result, not an error.
TEST(CliRead, RepairOfBank0IsToldAfterTheResult) {
    TempDir dir;
    // Only bank 0 is damaged, so bank 1 still holds an intact copy for read to take its data from.
    Receiver receiver([](sim::Receiver& r) {
        Receiver::Holding(ReceiverTable())(r);
        r.DamageBankData(0);
    });
    const std::string file = dir / "read.tbl";
    const CliRun run = RunCli({"read", "--port", receiver.Port(), "-o", file});
    EXPECT_EQ(run.status, 0) << Describe(run);
    EXPECT_EQ(run.err, std::string("Read Sucess!\n") + led::kRepairedDetail + "\n");
    // The file is checked with SameData, as read files are elsewhere. Bank 0, however, must match
    // the whole receiver table byte for byte, which shows the repair restored it exactly.
    EXPECT_TRUE(SameData(Load(file), ReceiverTable()));
    EXPECT_EQ(receiver.Bank(0), Span(ReceiverTable()));
}

// A Receiver built with no preparation is blank, and writing to it needs the overwrite question
// answered. Without --yes both banks must still be kImageSize bytes of 0xFF; with --yes both must
// hold Stamped(FileConfig()).
TEST(CliWrite, BlankReceiverIsWrittenOnlyWithYes) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    struct Case {
        std::vector<std::string> extra;
        int status;
        std::string err;
        bool written;
    };
    const Case cases[] = {
        {{}, 1, Said(kOverwrite + " -> No (answer Yes with --yes)"), false},
        {{"--yes"}, 0, Said(kOverwrite + " -> Yes") + "Transmit Success!\n", true},
    };
    for (const auto& c : cases) {
        Receiver blank;
        std::vector<std::string> args = {"write", file, "--port", blank.Port()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(blank.Wrote(), c.written);
        const Bytes expected =
            c.written ? Span(Stamped(FileConfig())) : Bytes(led::kImageSize, 0xFF);
        EXPECT_TRUE(blank.Bank(0) == expected);
        EXPECT_TRUE(blank.Bank(1) == expected);
    }
}

TEST(CliWrite, BackupKeepsWhatTheReceiverHeldThenWritesIt) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    Receiver receiver(Receiver::Holding(ReceiverTable()));

    // --backup first reads the receiver into the folder dir/old, then writes the file.
    const CliRun run = RunCli({"write", file, "--port", receiver.Port(), "--backup", dir / "old"});
    EXPECT_EQ(run.status, 0) << Describe(run);

    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "old")) {
        backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    const std::string name = backups[0].filename().string();
    const std::string port = PortFileName(receiver.Port());
    // One file is expected, named after the port plus eight digits, T, six digits and Z; its data
    // is what the receiver held before the write.
    EXPECT_TRUE(std::regex_match(name, std::regex(port + R"(-\d{8}T\d{6}Z\.tbl)"))) << name;
    EXPECT_TRUE(SameData(Load(backups[0].string()), ReceiverTable()));
    // The order on standard error is the backup read, then where the backup went, then the
    // transmit result.
    EXPECT_EQ(run.err, "Read Sucess!\nBackup of " + receiver.Port() + " saved in " +
                           backups[0].string() + "\nTransmit Success!\n");
    // After the backup, both banks hold the prepared file with its stamp.
    EXPECT_TRUE(receiver.Bank(0) == Span(Stamped(FileConfig())));
    EXPECT_TRUE(receiver.Bank(1) == Span(Stamped(FileConfig())));
}

// The backup is the bytes the receiver held, as read, whatever their model: what a
// window would make of another model's data would lose all but its capcodes and
// frequency once both banks are written.
TEST(CliWrite, TheBackupHoldsTheReceiversBytesWhateverTheirModel) {
    Image foreign = FileConfig();
    const char model[] = "KTRV  V1.00";
    // sizeof model counts the terminating NUL, so 12 bytes are copied starting at kModelText.
    std::copy_n(model, sizeof model, foreign.begin() + led::field::kModelText);
    foreign[0x500] = 0x0A;
    foreign = Stamped(foreign);
    struct Case {
        const char* name;
        Image held;
        bool bank0Damaged;
    };
    const Case cases[] = {
        {"this model's data", ReceiverTable(), false},
        {"another model's data", foreign, false},
        {"another model's data, bank 0 damaged and repaired from bank 1", foreign, true},
    };
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    // One Receiver per case: this model's table, another model's table, and another model's table
    // with bank 0 damaged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver([&c](sim::Receiver& r) {
            Receiver::Holding(c.held)(r);
            if (c.bank0Damaged) {
                r.DamageBankData(0);
            }
        });
        // Bank 1 is captured before the write. In the damaged case bank 0 is corrupt, so bank 1 is
        // the intact copy, and the backup must equal it byte for byte rather than merely by
        // SameData.
        const Bytes held = receiver.Bank(1);
        // Each case gets its own backup folder, named after the case, so the one-file count sees
        // only that case's backup.
        const std::string backups = dir / c.name;
        const CliRun run = RunCli({"write", file, "--port", receiver.Port(), "--backup", backups});
        EXPECT_EQ(run.status, 0) << Describe(run);
        std::vector<fs::path> saved;
        for (const auto& entry : fs::directory_iterator(backups)) {
            saved.push_back(entry.path());
        }
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_TRUE(Span(Load(saved[0].string())) == held);
        // Whatever the receiver held before, bank 0 ends up holding the stamped prepared file.
        EXPECT_TRUE(receiver.Bank(0) == Span(Stamped(FileConfig())));
    }
}

TEST(CliWrite, FailedBackupReadWritesNothing) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    // The backup's read of bank 0 outgrows the reply buffer: it fails at once.
    sim::Faults overlong;
    // The fault is set on the read that the backup makes, so the failure happens before any write
    // is attempted.
    overlong.replyFaultRead = 1;
    overlong.overlongReply = true;
    Receiver receiver(Receiver::Holding(ReceiverTable()), overlong);

    const CliRun run = RunCli({"write", file, "--port", receiver.Port(), "--backup", dir / "old"});
    EXPECT_EQ(run.status, 1) << Describe(run);
    // The transmit error comes first, then a line saying the backup read failed and nothing was
    // written.
    EXPECT_EQ(run.err, Said(std::string(led::kTransmitError) +
                            "\nThe backup read failed: nothing was written."));
    EXPECT_FALSE(receiver.Wrote());
    // The folder may or may not have been created before the failure; either way it must hold no
    // backup.
    EXPECT_TRUE(!fs::exists(dir.Path() / "old") || fs::is_empty(dir.Path() / "old"));
}

// A backup folder the system cannot look into (a loop of symbolic links, a name
// too long, no permission to search it): the backup is not saved, which is told,
// and nothing is written; the program does not end by itself (with --all that
// would take every other port's bank in progress with it).
TEST(CliWrite, ABackupFolderThatCannotBeLookedIntoWritesNothing) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    // Two relative links that name each other, so resolving dir/loop-a never reaches a real
    // folder.
    fs::create_symlink("loop-b", dir.Path() / "loop-a");
    fs::create_symlink("loop-a", dir.Path() / "loop-b");
    Receiver receiver(Receiver::Holding(ReceiverTable()));

    const CliRun run =
        RunCli({"write", file, "--port", receiver.Port(), "--backup", dir / "loop-a"});
    // signal 0 together with status 1 means the program returned a failure status rather than
    // being killed, for instance by an abort.
    EXPECT_EQ(run.signal, 0) << Describe(run);
    EXPECT_EQ(run.status, 1) << Describe(run);
    // Only the end of standard error is fixed, because the message about the folder itself comes
    // before this line.
    EXPECT_TRUE(run.err.ends_with(Said("The backup was not saved: nothing was written.")))
        << run.err;
    EXPECT_FALSE(receiver.Wrote());
}

// The window takes only the capcodes and frequency of a file of another model: a
// table it would not make as it is, so it is written only with --force, and the
// warning is told also under -q.
TEST(CliWrite, FileOfAnotherModelLendsOnlyCapcodesAndFrequencyWithForce) {
    // Three cases: without --force the write is refused (status 1) and the receiver keeps its
    // table; with --force the write goes ahead; with --force and -q the success line is dropped
    // but the warning is still told.
    TempDir dir;
    Image foreign = FileConfig();
    const char model[] = "KTRV  V1.00";
    std::copy_n(model, sizeof model, foreign.begin() + led::field::kModelText);
    const std::string file = dir / "ktrv.tbl";
    Save(file, foreign);
    // The expected warning names the file twice: once in the window's message and once in the list
    // of what no window would make.
    const std::string notOurs =
        "The [" + file +
        "] is not correct format for Vantorelix LED sign, copy capcode and "
        "frequency Only !\n" +
        file +
        " holds what no window would make:\n  model: 'KTRV  "
        "V1.00' is not this model's text ('SIGN  V02.40'): the window takes only the capcodes "
        "and frequency of such a table\n";
    struct Case {
        std::vector<std::string> extra;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{}, 1, Said(notOurs + "nothing was written; --force writes it anyway")},
        {{"--force"}, 0, Said(notOurs + "--force: writing it anyway") + "Transmit Success!\n"},
        {{"--force", "-q"}, 0, Said(notOurs + "--force: writing it anyway")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.size());
        Receiver receiver(Receiver::Holding(ReceiverTable()));
        std::vector<std::string> args = {"write", file, "--port", receiver.Port()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_EQ(run.err, c.err);
        // The expected bank is a fresh StartImage with only the foreign capcodes and frequency
        // copied in, then stamped. On refusal bank 0 must still hold ReceiverTable.
        Image expected = led::StartImage();
        led::CopyCapcodeAndFrequency(expected, foreign);
        EXPECT_TRUE(receiver.Bank(0) == Span(c.status == 0 ? Stamped(expected) : ReceiverTable()));
    }
}

// The identity goes to standard output, not standard error. A default receiver reports its model
// and version, a blank identity prints kVersionEmpty, and a silent receiver gives status 1, empty
// standard output and the not-found message.
TEST(CliFirmware, IdentityOnStandardOutput) {
    struct Case {
        const char* name;
        std::function<void(sim::Receiver&)> prepare;
        sim::Faults faults;
        int status;
        std::string out;
        std::string err;
    };
    sim::Faults silent;
    silent.silent = true;
    const Case cases[] = {
        {"flex", {}, {}, 0, "Model : FLEX    Version = 2.40\n", ""},
        {"blank",
         [](sim::Receiver& r) { r.SetIdentity(sim::Identity::Blank); },
         {},
         0,
         std::string(led::kVersionEmpty) + "\n",
         ""},
        {"silent", {}, silent, 1, "", Said(kNotFound)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver(c.prepare, c.faults);
        const CliRun run = RunCli({"firmware", "--port", receiver.Port()});
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// The --all table: a header, then one row per port; cells are cut at the header's
// column starts because an identity holds blanks of its own.
struct Row {
    // One parsed row of the --all table. Every cell has its trailing blanks removed.
    std::string port, identity, result, seconds;
};
// Reads the header line, finds each column title's start, and cuts every following line at those
// starts. The last column runs to the end of the line.
std::vector<Row> ParseTable(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string header;
    std::getline(in, header);
    const auto at = [&](const char* name) { return header.find(name); };
    const std::size_t columns[] = {at("PORT"), at("IDENTITY"), at("RESULT"), at("SECONDS")};
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros can only be used in
    // functions returning void, and this one returns rows.
    EXPECT_EQ(columns[0], 0u) << header;
    for (const auto c : columns) {
        EXPECT_NE(c, std::string::npos) << header;
    }
    const auto cell = [&](const std::string& line, int i) {
        std::string s =
            line.substr(columns[i], i < 3 ? columns[i + 1] - columns[i] : std::string::npos);
        // On a cell made only of blanks, find_last_not_of returns npos, npos + 1 wraps to 0, and
        // the whole cell is erased, leaving an empty string.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    for (std::string line; std::getline(in, line);) {
        rows.push_back({cell(line, 0), cell(line, 1), cell(line, 2), cell(line, 3)});
    }
    return rows;
}

TEST(CliAll, ThreeReceiversOneSilent) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    sim::Faults silent;
    silent.silent = true;
    Receiver first(Receiver::Holding(ReceiverTable()));
    Receiver mute(Receiver::Holding(ReceiverTable()), silent);
    Receiver third(Receiver::Holding(ReceiverTable()));
    // LEDPROG_PORTS lists the ports joined by ':', in the order they appear in the table.
    const std::string ports = first.Port() + ":" + mute.Port() + ":" + third.Port();

    // terminal = false keeps progress lines out of the output, so standard output holds only the
    // table.
    const CliRun run = RunCli({"write", "--all", file},
                              CliEnv{.set = {{"LEDPROG_PORTS", ports}}, .terminal = false});
    // One silent port out of three is enough for the whole run to exit with status 1, while the
    // other two are still written.
    EXPECT_EQ(run.status, 1) << Describe(run);
    const auto rows = ParseTable(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out;
    const std::string expected[][2] = {{first.Port(), led::kTransmitSuccess},
                                       {mute.Port(), kNotFound},
                                       {third.Port(), led::kTransmitSuccess}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].port, expected[i][0]);
        EXPECT_EQ(rows[i].result, expected[i][1]);
        // Write reads the identity anyway; the table shows it where it was read.
        EXPECT_EQ(rows[i].identity, i == 1 ? "-" : "Model : FLEX    Version = 2.40");
        // SECONDS is digits, a dot and exactly one decimal digit.
        EXPECT_TRUE(std::regex_match(rows[i].seconds, std::regex(R"(\d+\.\d)"))) << rows[i].seconds;
        // Each port's result is also told on standard error as "port: result".
        EXPECT_NE(run.err.find(expected[i][0] + ": " + expected[i][1] + "\n"), std::string::npos)
            << run.err;
    }
    // Bank 0 of the first receiver and bank 1 of the third are checked to hold the stamped file;
    // the silent one is never written.
    EXPECT_TRUE(first.Bank(0) == Span(Stamped(FileConfig())));
    EXPECT_TRUE(third.Bank(1) == Span(Stamped(FileConfig())));
    EXPECT_FALSE(mute.Wrote());
}

TEST(CliAll, FirmwareNamesEachIdentityAndReadNamesEachFileByPort) {
    TempDir dir;
    Receiver flex(Receiver::Holding(ReceiverTable()));
    // The second receiver differs both in identity and in data, so both the identity rows and the
    // saved files can be told apart.
    Receiver pocsag([](sim::Receiver& r) {
        Receiver::Holding(Stamped(FileConfig()))(r);
        r.SetIdentity(sim::Identity::Pocsag);
    });

    const CliRun firmware =
        RunCli({"firmware", "--all", "--port", flex.Port(), "--port", pocsag.Port()});
    EXPECT_EQ(firmware.status, 0) << Describe(firmware);
    const auto rows = ParseTable(firmware.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].identity, "Model : FLEX    Version = 2.40");
    EXPECT_EQ(rows[1].identity, "Model : POCSAG  Version = 2.40");

    const CliRun read = RunCli(
        {"read", "--all", "-o", dir / "out", "--port", flex.Port(), "--port", pocsag.Port()});
    EXPECT_EQ(read.status, 0) << Describe(read);
    const auto named = [&](const Receiver& r) {
        return dir / ("out/" + PortFileName(r.Port()) + ".tbl");
    };
    EXPECT_TRUE(SameData(Load(named(flex)), ReceiverTable()));
    // The second receiver held Stamped(FileConfig()), so its file's data matches FileConfig.
    EXPECT_TRUE(SameData(Load(named(pocsag)), FileConfig()));
}

// Exit statuses: 2 for usage errors, 0 for help, version and an identical diff, and 1 for failures
// such as a missing file or port. An empty outStart or errHas matches any output, since rfind("",
// 0) and find("") both return 0.
TEST(CliExit, StatusForUsageHelpAndFailure) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string outStart; // what standard output starts with
        std::string errHas;   // a piece of standard error
    };
    const Case cases[] = {
        {{}, 2, "", "A subcommand is required"},
        {{"frobnicate"}, 2, "", "frobnicate"},
        {{"read"}, 2, "", "--output is required"},
        {{"write"}, 2, "", "FILE is required"},
        {{"set", file, "capcode.1"}, 2, "", "expected KEY=VALUE"},
        {{"show", "--port", "/dev/null", file}, 2, "", "--port"},
        {{"diff", file}, 2, "", "B is required"},
        {{"--help"}, 0, "ledprog-cli: the command-line companion", ""},
        {{"write", "--help"}, 0, "Write a table file", ""},
        {{"--version"}, 0, "ledprog-cli 2.40\n", ""},
        {{"verify", dir / "missing.tbl"},
         1,
         "",
         "ledprog-cli: Open Error!\nledprog-cli: " + (dir / "missing.tbl")},
        {{"firmware", "--port", dir / "no-such-port"}, 1, "", kNotFound},
        {{"diff", file, file}, 0, "", ""},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        // rfind(c.outStart, 0) == 0 means standard output starts with outStart.
        EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    }
}

// -q is accepted both before and after the subcommand. A successful write then says nothing, but a
// refusal is still told in full.
TEST(CliQuiet, SilentUnlessTheCommandFails) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    Receiver intact(Receiver::Holding(ReceiverTable()));
    const CliRun ok = RunCli({"-q", "write", file, "--port", intact.Port()});
    EXPECT_EQ(ok.status, 0) << Describe(ok);
    EXPECT_EQ(ok.err, "");

    Receiver blank;
    const CliRun refused = RunCli({"write", "-q", file, "--port", blank.Port()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, Said(kOverwrite + " -> No (answer Yes with --yes)"));
}

TEST(CliProgress, DrawnOnATerminalOnly) {
    TempDir dir;
    Receiver receiver(Receiver::Holding(ReceiverTable()));
    // The same receiver is read twice, first without and then with a terminal.
    for (const bool terminal : {false, true}) {
        const CliRun run = RunCli({"read", "--port", receiver.Port(), "-o", dir / "read.tbl"},
                                  CliEnv{.set = {}, .terminal = terminal});
        EXPECT_EQ(run.status, 0) << Describe(run);
        // Drawn means a carriage return followed by the read label and a running byte count.
        const bool drawn = run.err.find("\r Read ......  [") != std::string::npos &&
                           run.err.find("/4094 bytes") != std::string::npos;
        EXPECT_EQ(drawn, terminal) << run.err;
        // The line is taken away before the message, and not drawn again after it.
        EXPECT_TRUE(run.err.ends_with("Read Sucess!\n")) << run.err;
        if (terminal) {
            // The drawn line is cleared by a carriage return followed by at least ten blanks.
            EXPECT_NE(run.err.find("\r" + std::string(10, ' ')), std::string::npos) << run.err;
        }
    }
}

// A configuration with a value of every kind: a long pair hides its second
// capcode (nothing), switches (check boxes), numbers and texts.
Image VariedConfig() {
    // Each assignment goes through SetField, which returns nullopt when the value is accepted, so
    // a refusal shows up here under its key.
    Image image = led::StartImage();
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, const char*>>{{"pair.2", "Long"},
                                                          {"capcode.3", "2101249"},
                                                          {"capcode.3.on", "true"},
                                                          {"frequency", "4620125"},
                                                          {"slot.1.header", "0d;0a"},
                                                          {"sequential_lock", "42"}}) {
        EXPECT_EQ(led::SetField(image, key, value), std::nullopt) << key;
    }
    return image;
}

// In JSON, numbers stay numbers, capcodes become zero-padded text ("2101249" becomes
// "0002101249"), the capcode hidden by the long pair is null, switches are booleans, and header
// bytes are upper case with a trailing ';'.
TEST(CliShow, JsonHasEveryKindOfValueAndTheSameKeysAsTheText) {
    TempDir dir;
    const std::string file = dir / "varied.tbl";
    Save(file, VariedConfig());

    const CliRun json = RunCli({"show", "--json", file});
    ASSERT_EQ(json.status, 0) << Describe(json);
    // ordered_json keeps the keys in document order, which the comparison with the text form's
    // keys below relies on.
    const auto fields = nlohmann::ordered_json::parse(json.out);
    ASSERT_TRUE(fields.is_object());
    EXPECT_EQ(fields.at("frequency"), 4620125);
    EXPECT_EQ(fields.at("sequential_lock"), 42);
    EXPECT_EQ(fields.at("capcode.3"), "0002101249");
    EXPECT_EQ(fields.at("capcode.4"), nullptr);
    EXPECT_EQ(fields.at("capcode.3.on"), true);
    EXPECT_EQ(fields.at("capcode.5.on"), false);
    EXPECT_EQ(fields.at("pair.2"), "Long");
    EXPECT_EQ(fields.at("slot.1.header"), "0D;0A;");
    EXPECT_EQ(fields.at("model"), "SIGN  V02.40");

    // The text form: headings, then "  key  value" lines with the values aligned
    // within each heading, the keys in the same order as the JSON.
    const CliRun text = RunCli({"show", file});
    ASSERT_EQ(text.status, 0) << Describe(text);
    std::vector<std::string> keys;
    std::istringstream in(text.out);
    std::size_t valueColumn = 0;
    int headings = 0;
    for (std::string line; std::getline(in, line);) {
        // A line that does not start with two blanks is a heading; valueColumn is reset so values
        // are only compared within one heading.
        if (line.rfind("  ", 0) != 0) {
            ++headings;
            valueColumn = 0;
            continue;
        }
        // The key runs from column 2 to the next blank. If there is no blank, substr(2, npos - 2)
        // takes the rest of the line as the key.
        const auto end = line.find(' ', 2);
        keys.push_back(line.substr(2, end - 2));
        if (end != std::string::npos) {
            const auto value = line.find_first_not_of(' ', end);
            // The first value under a heading sets the column, and every later one must start at
            // that same column.
            EXPECT_TRUE(valueColumn == 0 || value == valueColumn) << line;
            valueColumn = value;
        }
    }
    EXPECT_GT(headings, 1);
    std::vector<std::string> jsonKeys;
    for (const auto& item : fields.items()) {
        jsonKeys.push_back(item.key());
    }
    EXPECT_EQ(keys, jsonKeys);
    EXPECT_NE(text.out.find("\nCapcodes\n"), std::string::npos) << text.out;
}

TEST(CliDiff, NamesTheCapcodeThenTheUnknownByte) {
    TempDir dir;
    const Image a = led::StartImage();
    Image b = a;
    // b differs from a in capcode.3 and in one byte flipped by xor with 0xFF, so that byte surely
    // differs.
    ASSERT_EQ(led::SetField(b, "capcode.3", "1765432"), std::nullopt);
    b[0x0E0] ^= 0xFF; // no field shows this byte
    Save(dir / "a.tbl", a);
    Save(dir / "b.tbl", b);

    const CliRun run = RunCli({"diff", dir / "a.tbl", dir / "b.tbl"});
    // diff prints to standard output only, exits 1 when the files differ and 0 when they are the
    // same. Named fields come first, then raw bytes.
    EXPECT_EQ(run.status, 1) << Describe(run);
    char bytes[64];
    // The byte line is built from the images' real values, so the test does not depend on
    // StartImage's value at that offset.
    std::snprintf(bytes, sizeof bytes, "bytes 0x0E0: %02X -> %02X\n", a[0x0E0], b[0x0E0]);
    EXPECT_EQ(run.out, "capcode.3: \"0000001\" -> \"1765432\"\n" + std::string(bytes));
    EXPECT_EQ(run.err, "");

    const CliRun same = RunCli({"diff", dir / "b.tbl", dir / "b.tbl"});
    EXPECT_EQ(same.status, 0) << Describe(same);
    EXPECT_EQ(same.out, "");
}

TEST(CliVerify, MismatchNamesTheFieldsThatDiffer) {
    TempDir dir;
    const Image held = Stamped(VariedConfig());
    Receiver receiver(Receiver::Holding(held));
    // The file differs from the receiver in sequential_lock and in its stamp; only the lock must
    // be listed, in file -> receiver order.
    Image file = held;
    ASSERT_EQ(led::SetField(file, "sequential_lock", "43"), std::nullopt);
    file[led::field::kBankStamp] ^= 0xFF; // the stamp is not compared
    Save(dir / "f.tbl", file);

    const CliRun run = RunCli({"verify", "--port", receiver.Port(), dir / "f.tbl"});
    EXPECT_EQ(run.status, 1) << Describe(run);
    EXPECT_EQ(run.err, Said("Verify Error! Htag = 130\nDifferences, file -> receiver:\n"
                            "  sequential_lock: 43 -> 42"));
}

// Each case: assignments on a copy of the prepared file; on refusal the window's
// message, then the assignment, on standard error, and the file as it was.
TEST(CliSet, AcceptsAndRefusesWithTheWindowsMessages) {
    struct Case {
        std::vector<std::string> assignments;
        // An empty refusal means all assignments are accepted, and shown then lists keys to check
        // in show --json.
        std::string refusal; // empty: every assignment accepted
        std::vector<std::pair<std::string, nlohmann::json>> shown = {};
    };
    const Case cases[] = {
        {{"frequency=4620125", "sequential_lock=42"},
         "",
         {{"frequency", 4620125}, {"sequential_lock", 42}}},
        {{"pair.2=Long", "capcode.3=2101249", "capcode.3.on=on"},
         "",
         {{"capcode.3", "0002101249"}, {"capcode.4", nullptr}, {"capcode.4.on", true}}},
        {{"slot.2.header=02;41"}, "", {{"slot.2.header", "02;41;"}}},
        {{"sequential_lock=42", "frequency=4620100"}, "Channel Spacing Error!"},
        {{"sequential_lock=300"}, "Please insert a number between 0 and 255 !"},
        {{"capcode.3=2101249"}, "Please insert a number between 0000007 to 2031615"},
        {{"capcode.3=12a"}, "Please insert a numeric!"},
        {{"message_delay=65001"}, "Please insert a number between 0 and 65000 !"},
        {{"nonsense=1"}, "unknown key 'nonsense' (ledprog-cli set --help lists them)"},
    };
    TempDir dir;
    const Image prepared = led::StartImage();
    for (const auto& c : cases) {
        // The trace names the last assignment, which is the one each refused case expects in the
        // message.
        SCOPED_TRACE(c.assignments.back());
        const std::string file = dir / "f.tbl";
        // The prepared image is saved again for every case, so each refusal is compared against an
        // unchanged start.
        Save(file, prepared);
        std::vector<std::string> args = {"set", file};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const CliRun run = RunCli(args);
        if (!c.refusal.empty()) {
            EXPECT_EQ(run.status, 1) << Describe(run);
            // The refused line names the last assignment. In the case with two assignments, the
            // accepted sequential_lock=42 must not reach the file either, since the file must
            // still equal prepared.
            EXPECT_EQ(run.err, Said(c.refusal + "\n" + c.assignments.back() + " refused: " + file +
                                    " is left unchanged."));
            EXPECT_TRUE(Load(file) == prepared);
            continue;
        }
        EXPECT_EQ(run.status, 0) << Describe(run);
        EXPECT_EQ(run.err, "");
        const CliRun show = RunCli({"show", "--json", file});
        // Plain json is enough here because the values are only looked up by key.
        const auto fields = nlohmann::json::parse(show.out);
        for (const auto& [key, value] : c.shown) {
            EXPECT_EQ(fields.at(key), value) << key;
        }
    }
}

TEST(CliTrace, EveryFrameOfEveryPortParsesBack) {
    TempDir dir;
    sim::Faults silent;
    silent.silent = true;
    Receiver answering;
    Receiver mute({}, silent);
    const std::string trace = dir / "trace.txt";

    const CliRun run = RunCli(
        {"firmware", "--all", "--trace", trace, "--port", answering.Port(), "--port", mute.Port()});
    // Status 1 comes from the silent port; the trace must still hold every frame of both ports.
    EXPECT_EQ(run.status, 1) << Describe(run);

    std::map<std::string, std::vector<led::TraceLine>> byPort;
    std::ifstream in(trace);
    for (std::string text; std::getline(in, text);) {
        const auto line = led::ParseTraceLine(text);
        ASSERT_TRUE(line.has_value()) << text;
        // Each trace line names its port, so the lines are grouped per port in file order.
        byPort[line->port].push_back(*line);
    }
    ASSERT_EQ(byPort.size(), 2u);
    // The receiver: probe and acknowledgement, identity read and its reply.
    const auto& talk = byPort[answering.Port()];
    ASSERT_EQ(talk.size(), 4u);
    for (std::size_t i = 0; i < talk.size(); ++i) {
        EXPECT_EQ(talk[i].direction,
                  i % 2 == 0 ? led::TraceDirection::Sent : led::TraceDirection::Received);
        EXPECT_TRUE(talk[i].complete);
        // Within one port, times never go backwards.
        EXPECT_TRUE(i == 0 || talk[i].time >= talk[i - 1].time);
    }
    // The fifth byte of each sent frame is compared with that frame's command constant.
    EXPECT_EQ(talk[0].bytes.at(4), led::frame::kProbe);
    EXPECT_EQ(talk[2].bytes.at(4), led::frame::kRead);
    // The silent line: the probe and an answer that never came.
    const auto& silence = byPort[mute.Port()];
    ASSERT_EQ(silence.size(), 2u);
    EXPECT_EQ(silence[0].bytes.at(4), led::frame::kProbe);
    EXPECT_EQ(silence[1].direction, led::TraceDirection::Received);
    // A wait that ended with no reply is still traced, as an incomplete receive with no bytes.
    EXPECT_FALSE(silence[1].complete);
    EXPECT_TRUE(silence[1].bytes.empty());
}

TEST(CliPorts, InProbeOrderWithWhetherEachOpens) {
    Receiver receiver;
    TempDir dir;
    const std::string absent = dir / "ttyUSB9";
    // The ports are listed in the order given, each with whether it opens: the emulated receiver
    // opens, a path that does not exist is absent, and /dev/null opens but is not a serial line.
    const CliRun json = RunCli(
        {"ports", "--json", "--port", receiver.Port(), "--port", absent, "--port", "/dev/null"});
    ASSERT_EQ(json.status, 0) << Describe(json);
    const auto ports = nlohmann::json::parse(json.out);
    ASSERT_EQ(ports.size(), 3u);
    const std::string expected[][2] = {
        {receiver.Port(), "ok"}, {absent, "absent"}, {"/dev/null", "not-serial"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ports[i].at("path"), expected[i][0]);
        EXPECT_EQ(ports[i].at("access"), expected[i][1]);
    }

    // The same ports from LEDPROG_PORTS, as a table.
    const CliRun text =
        RunCli({"ports"}, CliEnv{.set = {{"LEDPROG_PORTS", receiver.Port() + ":" + absent}},
                                 .terminal = false});
    ASSERT_EQ(text.status, 0) << Describe(text);
    std::istringstream in(text.out);
    std::string header, first, second;
    std::getline(in, header);
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first.rfind(receiver.Port() + " ", 0), 0u) << text.out;
    EXPECT_TRUE(first.ends_with(" ok")) << first;
    EXPECT_EQ(second.rfind(absent + " ", 0), 0u) << text.out;
    EXPECT_TRUE(second.ends_with(" no such device")) << second;
}

} // namespace

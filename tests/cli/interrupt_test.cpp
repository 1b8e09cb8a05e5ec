// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-C, SIGTERM and SIGHUP during a paced write, at each of its steps (named by
// the progress line): every bank is left either the old or the new configuration
// with a consistent stamp, and the message says which. A second signal stops at
// once; read, verify and the other commands stop at once on the first.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "device.h"
#include "receivers.h"

namespace {

namespace fs = std::filesystem;
namespace sim = led::sim;
using led::Image;
using led::test::Bytes;
using led::test::CliEnv;
using led::test::CliProcess;
using led::test::CliRun;
using led::test::Describe;
using led::test::Receiver;
using led::test::ReceiverTable;
using led::test::Said;
using led::test::Save;
using led::test::Span;
using led::test::Stamped;
using led::test::TempDir;

// Fast enough for a quick test, slow enough that each step lasts.
const sim::ServeOptions kPaced{.pacedBaud = 115200, .memoryFile = std::nullopt};
// Slow enough that a second signal lands in the middle of a bank.
const sim::ServeOptions kPacedSlowly{.pacedBaud = 19200, .memoryFile = std::nullopt};
// Done with a whole write while one paced slowly is in its first bank (after the
// read of the bank it keeps for last).
const sim::ServeOptions kPacedTwiceAsFast{.pacedBaud = 38400, .memoryFile = std::nullopt};
// The progress line is drawn on a terminal only.
const CliEnv kTerminal{.set = {}, .terminal = true, .output = {}};

// A new configuration, written over the receiver's.
Image NewTable() {
    Image image = ReceiverTable();
    EXPECT_EQ(led::SetField(image, "sequential_lock", "77"), std::nullopt);
    return image;
}

bool Has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

enum class Holds { Old, New };

void ExpectBank(Receiver& receiver, int bank, Holds holds) {
    const Image expected = holds == Holds::New ? Stamped(NewTable()) : ReceiverTable();
    EXPECT_TRUE(receiver.Bank(bank) == Span(expected))
        << "bank " << bank << " should hold the " << (holds == Holds::New ? "new" : "old")
        << " configuration with its stamp";
}

const std::string kAfterAWholeBank = "after a whole bank.\nThe receiver's bank 0 holds the old "
                                     "configuration, bank 1 the new configuration. Writing "
                                     "again completes it.";

// Each case: the signal sent when the progress line shows the step, the exit
// status, what standard error ends with, and what each bank holds afterwards (a
// receiver with both banks intact is written bank 1 first).
TEST(CliInterrupt, AWriteStopsWhereEveryBankIsWhole) {
    struct Case {
        const char* step;
        int signal;
        int status;
        std::string ends;
        Holds bank0;
        Holds bank1;
        bool backup = false;
    };
    const Case cases[] = {
        {"Erasing bank 1 (1 of 2)", SIGINT, 130, Said("interrupted by SIGINT " + kAfterAWholeBank),
         Holds::Old, Holds::New},
        {"Writing bank 1 (1 of 2)", SIGTERM, 143,
         Said("interrupted by SIGTERM " + kAfterAWholeBank), Holds::Old, Holds::New},
        {"Reading back bank 1 (1 of 2)", SIGHUP, 129,
         Said("interrupted by SIGHUP " + kAfterAWholeBank), Holds::Old, Holds::New},
        {"Writing bank 0 (2 of 2)", SIGINT, 130,
         "Transmit Success!\n" + Said("interrupted by SIGINT during the last bank, which was "
                                      "finished: both banks hold the new configuration."),
         Holds::New, Holds::New},
        {" Read ......", SIGTERM, 143,
         Said("stopped at once by SIGTERM before anything was written: the receiver is "
              "unchanged."),
         Holds::Old, Holds::Old, true},
    };
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Receiver receiver(Receiver::Holding(ReceiverTable()), {}, kPaced);
        std::vector<std::string> args = {"write", file, "--port", receiver.Port()};
        if (c.backup) {
            args.insert(args.end(), {"--backup", dir / "backups"});
        }
        CliProcess cli(args, kTerminal);
        ASSERT_TRUE(cli.WaitForError(c.step));
        cli.Signal(c.signal);
        const CliRun run = cli.Finish();
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_TRUE(run.err.ends_with(c.ends)) << run.err;
        ExpectBank(receiver, 0, c.bank0);
        ExpectBank(receiver, 1, c.bank1);
        if (c.backup) {
            EXPECT_FALSE(receiver.Wrote());
            EXPECT_TRUE(!fs::exists(dir / "backups") || fs::is_empty(dir / "backups"));
        }
    }
}

TEST(CliInterrupt, ASecondSignalStopsAtOnceAndSaysWhichBankMayBeIncomplete) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    Receiver receiver(Receiver::Holding(ReceiverTable()), {}, kPacedSlowly);
    CliProcess cli({"write", file, "--port", receiver.Port()}, kTerminal);
    ASSERT_TRUE(cli.WaitForError("Writing bank 1 (1 of 2)"));
    cli.Signal(SIGTERM);
    ASSERT_TRUE(cli.WaitForError("SIGTERM: stopping where every bank is whole"));
    cli.Signal(SIGTERM);
    const CliRun run = cli.Finish();
    EXPECT_EQ(run.status, 143) << Describe(run);
    EXPECT_TRUE(Has(run.err, Said("SIGTERM again: stopping at once."))) << run.err;
    EXPECT_TRUE(run.err.ends_with(
        Said("stopped at once by SIGTERM: bank 1, which was being written, may be incomplete.\n"
             "The receiver's bank 0 holds the old configuration, bank 1 neither configuration "
             "(erased or partly written). Writing again completes it.")))
        << run.err;
    ExpectBank(receiver, 0, Holds::Old);
    EXPECT_FALSE(receiver.Bank(1) == Span(ReceiverTable()));
    EXPECT_FALSE(receiver.Bank(1) == Span(Stamped(NewTable())));
}

// Each case: read, verify and Check Firmware stop at once, and nothing is written.
TEST(CliInterrupt, OtherCommandsStopAtOnce) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    const std::string out = dir / "read.tbl";
    struct Case {
        std::vector<std::string> args;
        std::string ends;
    };
    const Case cases[] = {
        {{"read", "-o", out},
         Said("interrupted by SIGINT: the read was stopped; nothing was saved.")},
        {{"verify", file}, Said("interrupted by SIGINT: the verify was stopped.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        Receiver receiver(Receiver::Holding(ReceiverTable()), {}, kPacedSlowly);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", receiver.Port()});
        CliProcess cli(args, kTerminal);
        ASSERT_TRUE(cli.WaitForError(" Read ......"));
        cli.Signal(SIGINT);
        const CliRun run = cli.Finish();
        EXPECT_EQ(run.status, 130) << Describe(run);
        EXPECT_TRUE(run.err.ends_with(c.ends)) << run.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(receiver.Wrote());
    }
}

// With --all every port stops as a single write would, and the table says where:
// the fast receiver has finished when the slow one is still in its first bank.
TEST(CliInterrupt, EveryPortOfAllStopsAndTheTableSaysWhere) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    Receiver fast(Receiver::Holding(ReceiverTable()), {}, kPacedTwiceAsFast);
    Receiver slow(Receiver::Holding(ReceiverTable()), {}, kPacedSlowly);
    CliProcess cli({"write", "--all", file, "--port", fast.Port(), "--port", slow.Port()},
                   kTerminal);
    ASSERT_TRUE(cli.WaitForError("1 of 2 ports done"));
    cli.Signal(SIGINT);
    const CliRun run = cli.Finish();
    EXPECT_EQ(run.status, 130) << Describe(run);
    EXPECT_TRUE(Has(run.out, "Transmit Success!")) << run.out;
    EXPECT_TRUE(Has(run.out, "Interrupted: bank 0 old, bank 1 new")) << run.out;
    EXPECT_TRUE(Has(run.err, Said(slow.Port() + ": interrupted by SIGINT after a whole bank.\n" +
                                  slow.Port() +
                                  ": The receiver's bank 0 holds the old "
                                  "configuration, bank 1 the new configuration. "
                                  "Writing again completes it.")))
        << run.err;
    EXPECT_FALSE(Has(run.err, fast.Port() + ": interrupted")) << run.err;
    ExpectBank(fast, 0, Holds::New);
    ExpectBank(fast, 1, Holds::New);
    ExpectBank(slow, 0, Holds::Old);
    ExpectBank(slow, 1, Holds::New);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-C, Ctrl-\\, SIGTERM and SIGHUP during a paced write, at each of its steps
// (named by the progress line, or seen in the trace): every bank is left either
// the old or the new configuration with a consistent stamp, and the message says
// which, also when a reader of the program's output has gone away. A second
// signal stops at once; read, verify and the other commands stop at once on the
// first, except while a read rewrites a damaged bank 0. Ctrl-Z suspends only where
// every bank is whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "frame.h"
#include "receivers.h"
#include "trace.h"

namespace {

namespace fs = std::filesystem;
namespace sim = led::sim;
using led::Image;
using led::test::Bytes;
using led::test::CliEnv;
using led::test::CliProcess;
using led::test::CliRun;
using led::test::Describe;
using led::test::Load;
using led::test::Receiver;
using led::test::ReceiverTable;
using led::test::Said;
using led::test::SameData;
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

// The trace of a command through a named pipe, read on a thread of its own as
// `tail -f` would read it: a test awaits a frame in it, and can make its reader go
// away.
class TraceReader {
  public:
    explicit TraceReader(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot make the trace's pipe");
        }
        // Not blocking, so that the program's open finds a reader at once.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + path_);
        }
        thread_ = std::thread([this] { Read(); });
    }
    ~TraceReader() { Close(); }
    TraceReader(const TraceReader&) = delete;
    TraceReader& operator=(const TraceReader&) = delete;

    const std::string& Path() const { return path_; }

    // Waits until an erase of the address went out; false when the trace ended first.
    bool WaitForErase(std::uint32_t address) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return erased_.count(address) > 0 || ended_; });
        return erased_.count(address) > 0;
    }

    // The reader goes away: the program's next trace line meets a broken pipe.
    void Close() {
        if (thread_.joinable()) {
            (void)!::write(wake_[1], "x", 1);
            thread_.join();
            ::close(fd_);
            ::close(wake_[0]);
            ::close(wake_[1]);
        }
    }

  private:
    void Read() {
        std::string pending;
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
                break;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EAGAIN) {
                continue;
            }
            if (n <= 0) {
                break; // the program closed it
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                Take(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    void Take(const std::string& text) {
        const auto line = led::ParseTraceLine(text);
        if (!line || line->direction != led::TraceDirection::Sent || line->bytes.empty()) {
            return;
        }
        const std::vector<std::uint8_t> wire(line->bytes.begin(), line->bytes.end() - 1);
        const auto request = led::frame::ParseRequest(led::frame::UnescapeFrame(wire));
        if (request && request->command == led::frame::kErase) {
            std::lock_guard lock(mutex_);
            erased_.insert(request->address);
            changed_.notify_all();
        }
    }

    std::string path_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::uint32_t> erased_;
    bool ended_ = false;
};

constexpr std::uint32_t kBank0 = 0x88000;
constexpr std::uint32_t kBank1 = 0xA8000;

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

// The bank stopped in the middle may hold anything from nothing to the whole new
// configuration: it is said to be possibly incomplete, in the text and in the
// --all table.
TEST(CliInterrupt, ASecondSignalStopsAtOnceAndSaysWhichBankMayBeIncomplete) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "--all" : "one port");
        Receiver receiver(Receiver::Holding(ReceiverTable()), {}, kPacedSlowly);
        TraceReader trace(dir / (all ? "trace all" : "trace"));
        std::vector<std::string> args = {"write",         file,      "--port",
                                         receiver.Port(), "--trace", trace.Path()};
        if (all) {
            args.push_back("--all");
        }
        CliProcess cli(args);
        ASSERT_TRUE(trace.WaitForErase(kBank1));
        cli.Signal(SIGTERM);
        ASSERT_TRUE(cli.WaitForError("SIGTERM: stopping where every bank is whole"));
        cli.Signal(SIGTERM);
        const CliRun run = cli.Finish();
        EXPECT_EQ(run.status, 143) << Describe(run);
        EXPECT_TRUE(Has(run.err, Said("SIGTERM again: stopping at once."))) << run.err;
        const std::string prefix = all ? receiver.Port() + ": " : "";
        EXPECT_TRUE(
            run.err.ends_with(Said(prefix +
                                   "stopped at once by SIGTERM: bank 1, which was being written, "
                                   "may be incomplete.\n" +
                                   prefix +
                                   "The receiver's bank 0 holds the old configuration, bank 1 may "
                                   "be incomplete (erased, or written in part or whole). Writing "
                                   "again completes it.")))
            << run.err;
        if (all) {
            EXPECT_TRUE(Has(run.out, "Stopped at once: bank 0 old, bank 1 may be incomplete"))
                << run.out;
        }
        ExpectBank(receiver, 0, Holds::Old);
        EXPECT_FALSE(receiver.Bank(1) == Span(ReceiverTable()));
        EXPECT_FALSE(receiver.Bank(1) == Span(Stamped(NewTable())));
    }
}

// The terminal goes away (an SSH session drops, the window is closed) while the
// bank is being finished after a Ctrl-C: a hang-up asks for nothing more than the
// first request did, so the bank is still finished and read back. Only a request
// made again stops in the middle of a bank.
TEST(CliInterrupt, AHangUpAfterAnInterruptStillFinishesTheBank) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    Receiver receiver(Receiver::Holding(ReceiverTable()), {}, kPacedSlowly);
    TraceReader trace(dir / "trace");
    CliProcess cli({"write", file, "--port", receiver.Port(), "--trace", trace.Path()});
    ASSERT_TRUE(trace.WaitForErase(kBank1));
    cli.Signal(SIGINT);
    ASSERT_TRUE(cli.WaitForError("SIGINT: stopping where every bank is whole"));
    cli.Signal(SIGHUP);
    const CliRun run = cli.Finish();
    EXPECT_EQ(run.status, 130) << Describe(run);
    EXPECT_TRUE(run.err.ends_with(Said("interrupted by SIGINT " + kAfterAWholeBank))) << run.err;
    ExpectBank(receiver, 0, Holds::Old);
    ExpectBank(receiver, 1, Holds::New);
}

// A write that fails by itself (bank 1's second frame refused) after a stop was
// asked: the exit status tells of the failure, and the interrupt is still told.
TEST(CliInterrupt, AWriteThatFailsByItselfKeepsItsFailureStatus) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    sim::Faults refused;
    refused.nakCommand = led::frame::kWrite;
    refused.nakOccurrence = 2;
    Receiver receiver(Receiver::Holding(ReceiverTable()), refused, kPaced);
    TraceReader trace(dir / "trace");
    CliProcess cli({"write", file, "--port", receiver.Port(), "--trace", trace.Path()});
    ASSERT_TRUE(trace.WaitForErase(kBank1));
    cli.Signal(SIGINT);
    const CliRun run = cli.Finish();
    EXPECT_EQ(run.status, 1) << Describe(run);
    EXPECT_TRUE(Has(run.err, "Transmit Error!")) << run.err;
    EXPECT_TRUE(run.err.ends_with(
        Said("interrupted by SIGINT, but the write had failed by itself, as told above.")))
        << run.err;
    ExpectBank(receiver, 0, Holds::Old);
}

// A reader of the program's output goes away while bank 1 is being written (a
// `2>&1 | tee log` ended by the same Ctrl-C, a trace read through a named pipe by
// a program that is closed, an SSH session with its pipe gone): the program lives
// on, finishes the bank, and the exit status tells of the interrupt, or of the
// lost output when there was none.
TEST(CliInterrupt, ALostOutputNeverStopsABank) {
    enum class Lost { Nothing, Error, Trace };
    struct Case {
        const char* name;
        Lost lost;
        int signal;
        int status;
        Holds bank0;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"standard error's reader gone, then SIGINT", Lost::Error, SIGINT, 130, Holds::Old, {}},
        {"the trace's reader gone, then SIGHUP",
         Lost::Trace,
         SIGHUP,
         129,
         Holds::Old,
         {Said("interrupted by SIGHUP " + kAfterAWholeBank), "Broken pipe"}},
        {"standard error's reader gone, no signal", Lost::Error, 0, 1, Holds::New, {}},
        {"SIGQUIT",
         Lost::Nothing,
         SIGQUIT,
         131,
         Holds::Old,
         {Said("interrupted by SIGQUIT " + kAfterAWholeBank)}},
    };
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver(Receiver::Holding(ReceiverTable()), {}, kPaced);
        TraceReader trace(dir / (std::string("trace ") + c.name));
        CliProcess cli({"write", file, "--port", receiver.Port(), "--trace", trace.Path()});
        ASSERT_TRUE(trace.WaitForErase(kBank1));
        if (c.lost == Lost::Error) {
            cli.CloseError();
        } else if (c.lost == Lost::Trace) {
            trace.Close();
        }
        if (c.signal != 0) {
            cli.Signal(c.signal);
        }
        const CliRun run = cli.Finish();
        EXPECT_EQ(run.status, c.status) << Describe(run);
        for (const auto& told : c.told) {
            EXPECT_TRUE(Has(run.err, told)) << told << "\n" << run.err;
        }
        ExpectBank(receiver, 0, c.bank0);
        ExpectBank(receiver, 1, Holds::New);
    }
}

// A trace file that reaches the file-size limit (`ulimit -f`) while bank 1 is
// being written: the write goes on, and the exit status tells of the lost trace;
// the limit's signal (SIGXFSZ) must not end the program in the middle of a bank.
TEST(CliInterrupt, ATraceOverTheFileSizeLimitNeverStopsABank) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    Receiver receiver(Receiver::Holding(ReceiverTable()));
    // The prelude's lines (the bank read before erasing among them) fit; the first
    // write frame's does not. Given to the program only: the test's own limit
    // comes back at once.
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &own), 0);
    rlimit limited = own;
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::optional<CliProcess> cli;
    cli.emplace(std::vector<std::string>{"write", file, "--port", receiver.Port(), "--trace",
                                         dir / "trace"});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &own), 0);
    const CliRun run = cli->Finish();
    EXPECT_EQ(run.signal, 0) << Describe(run);
    EXPECT_EQ(run.status, 1) << Describe(run);
    EXPECT_TRUE(Has(run.err, "cannot write the trace file")) << run.err;
    ExpectBank(receiver, 0, Holds::New);
    ExpectBank(receiver, 1, Holds::New);
}

// Ctrl-Z while bank 1 is being written: the program says it will suspend, and
// does once bank 1 is written and read back, before bank 0 is erased; continued,
// it writes bank 0 too.
TEST(CliInterrupt, CtrlZSuspendsOnlyWhereEveryBankIsWhole) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    Receiver receiver(Receiver::Holding(ReceiverTable()), {}, kPaced);
    TraceReader trace(dir / "trace");
    CliProcess cli({"write", file, "--port", receiver.Port(), "--trace", trace.Path()},
                   CliEnv{.set = {}, .terminal = false, .output = {}, .ownGroup = true});
    ASSERT_TRUE(trace.WaitForErase(kBank1));
    cli.Signal(SIGTSTP);
    ASSERT_TRUE(cli.WaitStopped());
    ExpectBank(receiver, 0, Holds::Old);
    ExpectBank(receiver, 1, Holds::New);
    cli.Signal(SIGCONT);
    const CliRun run = cli.Finish();
    EXPECT_EQ(run.status, 0) << Describe(run);
    EXPECT_EQ(run.err, Said("SIGTSTP: suspending where every bank is whole, once the bank being "
                            "written is finished and read back.") +
                           "Transmit Success!\n");
    ExpectBank(receiver, 0, Holds::New);
    ExpectBank(receiver, 1, Holds::New);
}

// Bank 0 is damaged, and a read (or the backup read of a write) rewrites it from
// bank 1 when an interrupt comes: the first one lets the rewrite finish, so bank 0
// is whole; a second stops at once and says bank 0 may be incomplete.
TEST(CliInterrupt, ARepairOfBank0IsFinishedOnTheFirstInterrupt) {
    TempDir dir;
    const std::string file = dir / "new.tbl";
    Save(file, NewTable());
    const std::string out = dir / "read.tbl";
    const std::string repairing = "SIGINT: stopping once bank 0, which was damaged and is being "
                                  "rewritten from bank 1, is whole. SIGINT again stops at once "
                                  "(bank 0 may then be incomplete).";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int signals;
        std::string ends;
        bool saved;
        // Slowly, where the second signal must land in the middle of the bank.
        sim::ServeOptions pace = kPaced;
    };
    const Case cases[] = {
        {"read",
         {"read", "-o", out},
         1,
         Said("interrupted by SIGINT while the read rewrote bank 0, which was damaged, from "
              "bank 1: the rewrite was finished, so bank 0 holds the configuration of bank 1 "
              "(not read back). The read was finished too."),
         true},
        {"the backup read of a write",
         {"write", file, "--backup", dir / "backups"},
         1,
         Said("interrupted by SIGINT while the backup read rewrote bank 0, which was "
              "damaged, from bank 1: the rewrite was finished, so bank 0 holds the "
              "configuration of bank 1 (not read back). Nothing was written."),
         false},
        {"read, interrupted twice",
         {"read", "-o", out},
         2,
         Said("SIGINT again: stopping at once.\n"
              "stopped at once by SIGINT while the read rewrote bank 0, which was damaged, from "
              "bank 1: bank 0 may be incomplete; bank 1 holds the configuration it held, and "
              "reading again repairs bank 0. Nothing was saved."),
         false,
         kPacedSlowly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        Receiver receiver(
            [](sim::Receiver& r) {
                Receiver::Holding(ReceiverTable())(r);
                r.DamageBankData(0);
            },
            {}, c.pace);
        TraceReader trace(dir / (std::string("trace ") + c.name));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", receiver.Port(), "--trace", trace.Path()});
        CliProcess cli(args);
        ASSERT_TRUE(trace.WaitForErase(kBank0));
        cli.Signal(SIGINT);
        if (c.signals == 2) {
            ASSERT_TRUE(cli.WaitForError(repairing));
            cli.Signal(SIGINT);
        }
        const CliRun run = cli.Finish();
        EXPECT_EQ(run.status, 130) << Describe(run);
        EXPECT_TRUE(Has(run.err, Said(repairing))) << run.err;
        EXPECT_TRUE(run.err.ends_with(c.ends)) << run.err;
        if (c.signals == 1) {
            ExpectBank(receiver, 0, Holds::Old);
        }
        ExpectBank(receiver, 1, Holds::Old);
        EXPECT_EQ(fs::exists(out), c.saved);
        if (c.saved) {
            EXPECT_TRUE(SameData(Load(out), ReceiverTable()));
        }
        EXPECT_TRUE(!fs::exists(dir / "backups") || fs::is_empty(dir / "backups"));
        // The repair's two, and none of a write.
        const auto commands = receiver.Commands();
        EXPECT_LE(std::count(commands.begin(), commands.end(), "erase"), 2);
    }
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

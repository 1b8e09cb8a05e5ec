// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessions.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "commandparts.h"
#include "interrupt.h"
#include "output.h"
#include "report.h"

namespace led::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Returns true when the variable is set to any non-empty value other than "0": "1" or "yes" turn
// it on, while unset, "" or "0" leave it off.
bool NoProbePause() {
    const char* value = std::getenv(kNoProbePauseVariable);
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

} // namespace

// The order matters: the device gets its port lister, trace, sleep and whole-point hook before it
// is handed to the feedback and the stops. Stops::Add calls RequestStop at once when a stop was
// already asked, so the device must be ready by then.
SessionDevice::SessionDevice(Session& session, Image& image, std::vector<std::string> probe,
                             std::optional<BankContents>& banksLeft, bool writer)
    : session_(session), device_(session.feedback, image), banksLeft_(banksLeft) {
    // The probe list is moved into the lambda, so the device lists exactly these ports on every
    // probe.
    device_.SetPortLister([probe = std::move(probe)] { return probe; });
    device_.SetTrace(session.trace);
    if (NoProbePause()) {
        // When the variable is set, a sleep of at least kProbePause is skipped entirely. A shorter
        // sleep waits on the port, so data that arrives ends it early. The lambda captures this,
        // which is valid because device_ is a member and copying is deleted.
        device_.SetSleep([this](std::chrono::milliseconds ms) {
            if (ms >= Device::kProbePause) {
                return;
            }
            device_.GetLink().Port().WaitReadable(ms);
        });
    }
    // The device calls this at each point where all its banks are whole, before erasing one.
    // AtWholePoint may block here while a suspension waits for other devices to finish their
    // banks.
    device_.SetWholePointHook([this] {
        session_.stops->AtWholePoint(&device_);
        // A stop asked of a command that stops at once on the first request
        // (the repair of a read) is taken here, before a bank is erased.
        session_.feedback.Pump();
    });
    session_.feedback.WatchDevice(&device_);
    session_.stops->Add(&device_, writer);
}

// This runs also while an Interrupted exception unwinds the command's body, so banksLeft_ receives
// what a device left at once. Remove comes last, because it may carry out a suspension that was
// waiting for this device.
SessionDevice::~SessionDevice() {
    banksLeft_ = device_.Banks();
    session_.feedback.WatchDevice(nullptr);
    session_.stops->Remove(&device_);
}

namespace {

// ---- what an interrupted command left ------------------------------------------

// For the --all table. A bank left Incomplete by a command stopped at once may as
// well hold the whole new configuration: its last frame may have gone out.
std::string BankWord(BankContent content, bool stoppedAtOnce) {
    // Each BankContent value has its own word, and New falls out of the switch to "new".
    switch (content) {
    case BankContent::Old:
        return "old";
    case BankContent::OldDamaged:
        return "old (damaged)";
    case BankContent::Incomplete:
        return stoppedAtOnce ? "may be incomplete" : "incomplete";
    case BankContent::Differs:
        return "differs";
    case BankContent::Unverified:
        return "new, not read back";
    case BankContent::Repaired:
        return "rewritten from bank 1, not read back";
    case BankContent::New:
        break;
    }
    return "new";
}

// Reads indexes 0 and 1 only, so it relies on BankContents holding two banks.
std::string BanksBrief(const BankContents& banks, bool stoppedAtOnce) {
    return "bank 0 " + BankWord(banks[0], stoppedAtOnce) + ", bank 1 " +
           BankWord(banks[1], stoppedAtOnce);
}

// True when the command changed no bank: each one still holds old data, damaged or not.
bool Untouched(const BankContents& banks) {
    return std::all_of(banks.begin(), banks.end(), [](BankContent c) {
        return c == BankContent::Old || c == BankContent::OldDamaged;
    });
}

// What each bank holds after a Write. Stopped at once, the bank that was being
// written is not known: it may be erased, or written in part or whole.
std::string BanksText(const BankContents& banks, bool stoppedAtOnce) {
    // The cautious wording is needed only when the command was stopped at once and some bank is
    // Incomplete; every other case uses BankContentsText. For example, {Incomplete, Old} stopped
    // at once gives "The receiver's bank 0 may be incomplete (erased, or written in part or
    // whole), bank 1 holds the old configuration. Writing again completes it."
    if (!stoppedAtOnce || std::none_of(banks.begin(), banks.end(), [](BankContent c) {
            return c == BankContent::Incomplete;
        })) {
        return BankContentsText(banks);
    }
    const auto holds = [](BankContent c) -> std::string {
        switch (c) {
        case BankContent::Old:
            return "holds the old configuration";
        case BankContent::OldDamaged:
            return "holds its old, damaged data";
        case BankContent::Incomplete:
            return "may be incomplete (erased, or written in part or whole)";
        case BankContent::Differs:
            return "holds data that read back different from the new configuration";
        case BankContent::Unverified:
            return "holds the new configuration, not read back";
        case BankContent::Repaired:
            return "holds the configuration of bank 1, not read back";
        case BankContent::New:
            break;
        }
        return "holds the new configuration";
    };
    return "The receiver's bank 0 " + holds(banks[0]) + ", bank 1 " + holds(banks[1]) +
           ". Writing again completes it.";
}

// Holds one message in two lengths: the full account printed on standard error and the short cell
// of the --all table.
struct Outcome {
    std::string text;  // for standard error
    std::string brief; // for the --all table; empty: the command's own result
};

// A read (or the backup read of a write) that was repairing bank 0 from bank 1
// when the stop was asked.
Outcome RepairOutcome(const Session& session, const std::string& name) {
    // Callers reach this only after checking that readBanks holds a value and that some bank was
    // touched, so the dereference relies on that check.
    const BankContents& banks = *session.readBanks;
    const bool read = session.command == Command::Read;
    const std::string reading = read ? "the read" : "the backup read";
    // Only bank 0 is tested. Repaired means the rewrite ended before the stop took effect; any
    // other state means the stop cut it short.
    if (banks[0] == BankContent::Repaired) {
        return {"interrupted by " + name + " while " + reading +
                    " rewrote bank 0, which was damaged, from bank 1: the rewrite was "
                    "finished, so bank 0 holds the configuration of bank 1 (not read back). " +
                    (read ? "The read was finished too." : "Nothing was written."),
                read ? "Interrupted: bank 0 rewritten from bank 1, read finished"
                     : "Interrupted: bank 0 rewritten from bank 1, nothing written"};
    }
    return {"stopped at once by " + name + " while " + reading +
                " rewrote bank 0, which was damaged, from bank 1: bank 0 may be incomplete; "
                "bank 1 holds the configuration it held, and reading again repairs bank 0. " +
                (read ? "Nothing was saved." : "Nothing was written."),
            "Stopped at once: bank 0 may be incomplete, bank 1 unchanged"};
}

// The checks run in order: ended first, then by command, and within a Write from nothing written
// to fully written. Each case picks the full text and the brief table cell.
Outcome InterruptOutcome(const Session& session, const std::string& name) {
    // The body returned before any stop was asked. An empty brief keeps the command's own result
    // in the table.
    if (session.endedFirst) {
        return {"interrupted by " + name + " after the command had ended.", {}};
    }
    // A read that changed any bank was repairing bank 0, which writes the receiver even for a
    // Read.
    const bool repairing = session.readBanks && !Untouched(*session.readBanks);
    switch (session.command) {
    case Command::Write: {
        // The backup read repaired bank 0, and the stop came then or before the
        // write began.
        if (repairing && !session.banks) {
            return RepairOutcome(session, name);
        }
        const std::string unchanged =
            repairing ? "before anything was written: the receiver is unchanged but for its "
                        "bank 0, which was damaged and was rewritten from bank 1 by the backup "
                        "read."
                      : "before anything was written: the receiver is unchanged.";
        // Nothing was written by the write itself. An Interrupted exception chooses the "stopped
        // at once" wording.
        if (!session.banks || Untouched(*session.banks)) {
            const std::string how = session.interrupted ? "stopped at once by " : "interrupted by ";
            return {how + name + " " + unchanged,
                    repairing ? "Interrupted: bank 0 rewritten from bank 1, nothing written"
                              : "Interrupted: receiver unchanged"};
        }
        const BankContents& banks = *session.banks;
        // A clause is added for each bank still in progress. For example, banks {New, Incomplete}
        // with name SIGINT give "stopped at once by SIGINT: bank 1, which was being written, may
        // be incomplete." followed by a newline and BanksText.
        if (session.interrupted) {
            std::string text = "stopped at once by " + name;
            for (unsigned b = 0; b < banks.size(); ++b) {
                if (banks[b] == BankContent::Incomplete) {
                    text += ": bank " + std::to_string(b) +
                            ", which was being written, may be incomplete.";
                } else if (banks[b] == BankContent::Unverified) {
                    text += ": bank " + std::to_string(b) +
                            " was written but its read-back was stopped.";
                }
            }
            return {text + "\n" + BanksText(banks, true),
                    "Stopped at once: " + BanksBrief(banks, true)};
        }
        // The device stopped by itself at a whole point, so every bank is whole and the ordinary
        // bank text applies.
        if (session.stopped) {
            return {"interrupted by " + name + " after a whole bank.\n" + BanksText(banks, false),
                    "Interrupted: " + BanksBrief(banks, false)};
        }
        // The stop came too late to matter: the write finished with both banks new.
        if (session.wrote) {
            return {"interrupted by " + name +
                        " during the last bank, which was finished: both banks hold the new "
                        "configuration.",
                    {}};
        }
        // None of the stop flags is set and nothing was written completely, so the write ended by
        // its own failure.
        return {"interrupted by " + name + ", but the write had failed by itself, as told above.",
                {}};
    }
    case Command::Read:
        // A repair is checked before the stop flags, because it changed bank 0 whether or not the
        // read was then stopped.
        if (repairing) {
            return RepairOutcome(session, name);
        }
        if (session.interrupted || session.stopped) {
            return {"interrupted by " + name + ": the read was stopped; nothing was saved.",
                    "Interrupted: nothing saved"};
        }
        return {"interrupted by " + name + " after the read had ended.", {}};
    case Command::Verify:
        if (session.interrupted) {
            return {"interrupted by " + name + ": the verify was stopped.", "Interrupted"};
        }
        return {"interrupted by " + name + " after the verify had ended.", {}};
    case Command::Firmware:
        break;
    }
    // Firmware falls out of the switch and is handled here.
    if (session.interrupted) {
        return {"interrupted by " + name + ": Check Firmware was stopped.", "Interrupted"};
    }
    return {"interrupted by " + name + " after Check Firmware had ended.", {}};
}

// The status of a command a stop was asked of: the interrupt's, unless the command
// had failed by itself (a refused frame, a file that could not be saved), which
// then tells of the failure.
int StatusAfterStop(const Session& session, bool ok, int interruptStatus) {
    // For example, ok false with neither interrupted nor stopped set gives kExitFailed. ok true,
    // or a stop that ended the body, keeps the interrupt's status.
    const bool failedByItself = !ok && !session.interrupted && !session.stopped;
    return failedByItself ? kExitFailed : interruptStatus;
}

// The --all table's result: the last message, with the cause a port's line gives
// ("The target board is not found ! (busy: in use by another program)").
std::string ResultText(const Session& session, const std::string& port) {
    // A result set by the command wins. With no messages at all, the cell is "-".
    if (!session.result.empty()) {
        return session.result;
    }
    const auto& lines = session.feedback.Lines();
    if (lines.empty()) {
        return "-";
    }
    const std::string& last = lines.back().text;
    std::string result = FirstLine(last);
    const std::string own = port + ": ";
    // Each line after a newline is tested with rfind(own, 0) == 0, which is a prefix check for
    // "port: ". Every match adds one parenthesis. For example, a last message of "The target board
    // is not found !" followed by "COM3: busy: in use by another program" gives "The target board
    // is not found ! (busy: in use by another program)" for port COM3.
    for (std::size_t at = last.find('\n'); at != std::string::npos; at = last.find('\n', at + 1)) {
        const std::string line = FirstLine(last.substr(at + 1));
        if (line.rfind(own, 0) == 0) {
            result += " (" + line.substr(own.size()) + ")";
        }
    }
    return result;
}

// ---- running ---------------------------------------------------------------------

// Null and true when no trace was asked for; null and false when it cannot be opened.
std::pair<std::unique_ptr<TraceFile>, bool> OpenTrace(const Options& options) {
    if (options.trace.empty()) {
        return {nullptr, true};
    }
    // Creating the TraceFile may throw std::system_error. The error is reported here and returned
    // as an open failure rather than thrown on.
    try {
        return {std::make_unique<TraceFile>(options.trace), true};
    } catch (const std::system_error& error) {
        Error("cannot open the trace file " + options.trace + ": " + error.code().message());
        return {nullptr, false};
    }
}

// A trace that could not be written whole fails the command.
int TraceStatus(const TraceFile* trace, const Options& options, int status) {
    // WriteError holds an errno value, where 0 means no error. Only an ok status turns into a
    // failure; an existing failure or interrupt status is kept.
    if (trace != nullptr && trace->WriteError() != 0) {
        Error("cannot write the trace file " + options.trace + ": " +
              std::strerror(trace->WriteError()));
        return status == kExitOk ? kExitFailed : status;
    }
    return status;
}

} // namespace

int RunOne(const Options& options, Command command, const Body& body, bool identityOut) {
    auto [trace, traceOpen] = OpenTrace(options);
    if (!traceOpen) {
        return kExitFailed;
    }
    ProgressLine line(STDERR_FILENO);
    const bool draw = !options.quiet && ProgressLine::Wanted(STDERR_FILENO);
    // With identityOut, only problems go to standard error, so the identity alone reaches standard
    // output.
    const Telling telling = options.quiet || identityOut ? Telling::Problems : Telling::All;
    CliFeedback feedback(options.yes, telling, draw ? &line : nullptr);
    Stops stops(command == Command::Write);
    // The progress line is cleared before a handler's warning so the two texts do not mix on the
    // terminal.
    stops.SetSay([&line](const std::string& text) {
        line.Clear();
        Warn(text);
    });
    // watch is declared after stops and line, so it is destroyed before them and its handlers
    // never outlive what they reference.
    InterruptWatch watch([&stops](const InterruptRequest& r, int n) { stops.Handle(r, n); },
                         [&stops] { return stops.HandleSuspend(); });
    stops.SetSuspend([&watch, &line] {
        line.Clear();
        watch.Suspend();
    });
    feedback.WatchStops(&stops.flags, true);
    Session session{feedback, ListedPorts(options), trace.get(), &stops, command};
    bool ok = false;
    try {
        ok = body(session);
        // Recorded right after the body returns. A stop asked later counts as having come after
        // the command ended.
        session.endedFirst = !stops.Asked();
    } catch (const Interrupted&) {
        session.interrupted = true;
    }
    // A suspension still pending happens before the outcome is printed.
    stops.AtEnd();
    feedback.EndProgress();
    int status = ok ? kExitOk : kExitFailed;
    if (identityOut && ok && !WriteOut(feedback.Lines().back().text + "\n")) {
        status = kExitFailed;
    }
    if (stops.Asked()) {
        // This holds announceMutex_ until return. It waits for a handler that is still deciding,
        // so the command's account comes after the handler's line.
        const auto announced = stops.Announced();
        Error(InterruptOutcome(session, stops.Name()).text);
        // The status is taken only after Error has printed the outcome, so the stop's status, set
        // before any stop flag, is known.
        status = StatusAfterStop(session, ok, stops.Status());
    }
    return WithLostOutput(TraceStatus(trace.get(), options, status));
}

// The command on every listed port at once, one worker (and one device) per port;
// then one table on standard output and each port's messages on standard error.
int RunAll(const Options& options, Command command, const std::string& label,
           const std::function<Body(const std::string& port)>& bodyFor) {
    auto [trace, traceOpen] = OpenTrace(options);
    if (!traceOpen) {
        return kExitFailed;
    }
    // An empty port list fails before any thread starts.
    const auto ports = ListedPorts(options);
    if (ports.empty()) {
        Error(std::string(kNotFound) + "\nNo serial port is listed.");
        return kExitFailed;
    }
    ProgressLine line(STDERR_FILENO);
    Stops stops(command == Command::Write);
    stops.SetSay([&line](const std::string& text) {
        line.Clear();
        Warn(text);
    });
    InterruptWatch watch([&stops](const InterruptRequest& r, int n) { stops.Handle(r, n); },
                         [&stops] { return stops.HandleSuspend(); });
    stops.SetSuspend([&watch, &line] {
        line.Clear();
        watch.Suspend();
    });

    // Each worker keeps its messages silent (Telling::None, no progress line). They are printed
    // after all threads end, each line prefixed with the port.
    struct Worker {
        std::string port;
        CliFeedback feedback;
        Session session;
        bool ok = false;
        double seconds = 0;
        // Atomic because the progress loop reads it without holding the mutex.
        std::atomic<bool> done{false};
        Worker(const std::string& p, bool yes, TraceSink* sink, Stops* stops, Command command)
            : port(p),
              feedback(yes, Telling::None, nullptr), session{feedback, {p}, sink, stops, command} {
            feedback.WatchStops(&stops->flags, true);
        }
    };
    // unique_ptr keeps each Worker at a fixed address while the vector grows. The threads hold raw
    // pointers to them, and Worker cannot be moved anyway.
    std::vector<std::unique_ptr<Worker>> workers;
    for (const auto& port : ports) {
        workers.push_back(
            std::make_unique<Worker>(port, options.yes, trace.get(), &stops, command));
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::size_t doneCount = 0;
    std::vector<std::thread> threads;
    for (auto& worker : workers) {
        // bodyFor is called inside the thread, so building each port's body also runs in parallel.
        threads.emplace_back([&, w = worker.get()] {
            const auto start = Clock::now();
            const Body body = bodyFor(w->port);
            try {
                w->ok = body(w->session);
                w->session.endedFirst = !stops.Asked();
            } catch (const Interrupted&) {
                w->session.interrupted = true;
            }
            w->seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // done is set before the counted notification, so the loop sees a finished worker as a
            // full 1.0.
            w->done = true;
            std::lock_guard lock(mutex);
            ++doneCount;
            finished.notify_all();
        });
    }

    // Each pass shows the mean fraction across ports. For example, with 3 ports where one is done
    // and the others are at 0.5 and 0.25, the sum is 1.75 and the bar is at 1.75 / 3 ≈ 0.58, shown
    // as "1 of 3 ports done". wait_for both redraws every 150 ms and wakes when a worker finishes.
    if (!options.quiet && ProgressLine::Wanted(STDERR_FILENO)) {
        // One line for all ports: how many are done and how far the others are.
        std::unique_lock lock(mutex);
        while (doneCount < workers.size()) {
            double sum = 0;
            for (const auto& w : workers) {
                sum += w->done ? 1.0 : w->feedback.Fraction();
            }
            line.Show(" " + label + ": " + std::to_string(doneCount) + " of " +
                      std::to_string(workers.size()) + " ports done  " +
                      BarText(sum / static_cast<double>(workers.size())));
            finished.wait_for(lock, std::chrono::milliseconds(150));
        }
        line.Clear();
    }
    // All threads are joined whether or not the progress loop ran.
    for (auto& thread : threads) {
        thread.join();
    }
    stops.AtEnd();

    bool allOk = std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w->ok; });
    std::vector<std::vector<std::string>> rows = {{"PORT", "IDENTITY", "RESULT", "SECONDS"}};
    // After the line that tells what the interrupt does, if one came.
    auto announced = stops.Announced();
    for (const auto& w : workers) {
        const std::string prefix = w->port + ": ";
        std::string told;
        for (const auto& said : w->feedback.Lines()) {
            // Quiet drops only Result lines; errors and warnings still appear.
            if (!options.quiet || said.kind != LineKind::Result) {
                told += Printed(said, prefix);
            }
        }
        std::string result = ResultText(w->session, w->port);
        // A port that was done before the stop was asked has nothing more to say.
        if (stops.Asked() && !w->session.endedFirst) {
            const Outcome outcome = InterruptOutcome(w->session, stops.Name());
            told += Printed({outcome.text, LineKind::Error}, prefix);
            if (!outcome.brief.empty()) {
                result = outcome.brief;
            }
        }
        WriteStream(stderr, told);
        char seconds[32];
        // The elapsed seconds are printed with one decimal, for example 12.345 as "12.3".
        std::snprintf(seconds, sizeof seconds, "%.1f", w->seconds);
        rows.push_back(
            {w->port, w->session.identity.empty() ? "-" : w->session.identity, result, seconds});
    }
    // Released before the table goes to standard output, once every port's messages are out.
    announced.unlock();
    int status = allOk ? kExitOk : kExitFailed;
    if (!WriteOut(Table(rows))) {
        status = kExitFailed;
    }
    if (stops.Asked()) {
        // A port that failed by itself keeps the command's failure.
        status = stops.Status();
        for (const auto& w : workers) {
            if (StatusAfterStop(w->session, w->ok, status) != status) {
                status = kExitFailed;
            }
        }
    }
    return WithLostOutput(TraceStatus(trace.get(), options, status));
}

} // namespace led::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "capcode.h"
#include "clifeedback.h"
#include "device.h"
#include "fields.h"
#include "interrupt.h"
#include "output.h"
#include "portinfo.h"
#include "portlist.h"
#include "report.h"
#include "stops.h"
#include "tablefile.h"
#include "terminal.h"
#include "trace.h"

namespace led::cli {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// ---- output ----------------------------------------------------------------

void Tell(const std::string& text, LineKind kind) {
    WriteStream(stderr, Printed({text, kind}));
}

void Error(const std::string& text) {
    Tell(text, LineKind::Error);
}

void Warn(const std::string& text) {
    Tell(text, LineKind::Warning);
}

// Results go to standard output; one that cannot take them (a full disk,
// /dev/full) fails the command.
bool WriteOut(std::string_view bytes) {
    if (WriteStream(stdout, bytes)) {
        return true;
    }
    static bool told = false;
    if (!told) {
        told = true;
        Error(std::string("cannot write to standard output: ") +
              std::strerror(errno != 0 ? errno : EIO));
    }
    return false;
}

// A list of what is wrong, one per line and indented; a long one is cut.
std::string Listed(const std::vector<std::string>& items) {
    constexpr std::size_t kShown = 20;
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < kShown; ++i) {
        text += "\n  " + items[i];
    }
    if (items.size() > kShown) {
        text += "\n  ... and " + std::to_string(items.size() - kShown) + " more";
    }
    return text;
}

std::vector<std::string> ListedPorts(const Options& options) {
    return options.ports.empty() ? SerialPorts() : options.ports;
}

bool NoProbePause() {
    const char* value = std::getenv(kNoProbePauseVariable);
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// ---- table files -------------------------------------------------------------

std::string FullPath(const std::string& path) {
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path : full.string();
}

// A table file as the window's Open takes it: one of this model as it is, one of
// another model lending only its capcodes and frequency to a fresh window's image.
struct Opened {
    Image raw{};   // the file's bytes
    Image image{}; // what the window holds after Open
    bool own = true;
    // What no window would make: of the image, and first of all that the file's
    // model is not ours.
    std::vector<std::string> problems;
};

std::optional<Opened> OpenTable(const std::string& path, CliFeedback& feedback) {
    const TableRead read = ReadTableFile(path);
    if (!read.ok) {
        feedback.Note(std::string(kOpenError) + "\n" + read.reason, LineKind::Error);
        return std::nullopt;
    }
    Opened opened;
    opened.raw = read.data;
    opened.image = read.data;
    opened.own = IsOwnModel(read.data);
    if (!opened.own) {
        feedback.Note(ForeignFileText(FullPath(path)), LineKind::Warning);
        opened.image = StartImage();
        CopyCapcodeAndFrequency(opened.image, read.data);
    }
    // The window shows what it opened, which works the nibble mask out again from
    // the capcodes that are on.
    UpdateNibbleMask(opened.image, ShownCapcodeNumbers(opened.image));
    return opened;
}

// What the window does before it sends or compares a table, then the check.
void PrepareForDevice(Opened& opened) {
    StoreShownPage(opened.image);
    opened.problems = TableProblems(opened.image);
    if (!opened.own) {
        opened.problems.insert(opened.problems.begin(), TableProblems(opened.raw).front());
    }
}

// ---- sessions ------------------------------------------------------------------

enum class Command { Firmware, Read, Write, Verify };

// One command run on one receiver: the first of the ports that answers.
struct Session {
    CliFeedback& feedback;
    std::vector<std::string> ports;
    TraceSink* trace = nullptr;
    Stops* stops = nullptr;
    Command command = Command::Read;
    std::string identity = {}; // Check Firmware's text, when it was read
    std::string result = {};   // for the --all table, when not the last message
    // What a Write left in each bank, once it ran.
    std::optional<BankContents> banks = {};
    // What a Read (or the backup read of a Write) left in each bank, once it ran:
    // its repair of bank 0 writes the receiver too.
    std::optional<BankContents> readBanks = {};
    bool stopped = false;     // stopped by itself where every bank is whole
    bool interrupted = false; // left at once
    bool wrote = false;       // "Transmit Success!"
    bool endedFirst = false;  // over before any stop was asked
};

// A device of a session for as long as it lives: the stops ask it to stop and a
// suspension waits for its banks, the feedback's pump looks at its banks, and what
// it left in them is kept in the session (also when it was left at once).
class SessionDevice {
  public:
    // writer: the device runs a Write.
    SessionDevice(Session& session, Image& image, std::vector<std::string> probe,
                  std::optional<BankContents>& banksLeft, bool writer = false)
        : session_(session), device_(session.feedback, image), banksLeft_(banksLeft) {
        device_.SetPortLister([probe = std::move(probe)] { return probe; });
        device_.SetTrace(session.trace);
        if (NoProbePause()) {
            device_.SetSleep([this](std::chrono::milliseconds ms) {
                if (ms >= Device::kProbePause) {
                    return;
                }
                device_.GetLink().Port().WaitReadable(ms);
            });
        }
        device_.SetWholePointHook([this] {
            session_.stops->AtWholePoint(&device_);
            // A stop asked of a command that stops at once on the first request
            // (the repair of a read) is taken here, before a bank is erased.
            session_.feedback.Pump();
        });
        session_.feedback.WatchDevice(&device_);
        session_.stops->Add(&device_, writer);
    }
    ~SessionDevice() {
        banksLeft_ = device_.Banks();
        session_.feedback.WatchDevice(nullptr);
        session_.stops->Remove(&device_);
    }
    SessionDevice(const SessionDevice&) = delete;
    SessionDevice& operator=(const SessionDevice&) = delete;

    Device* operator->() noexcept { return &device_; }
    Device& operator*() noexcept { return device_; }

  private:
    Session& session_;
    Device device_;
    std::optional<BankContents>& banksLeft_;
};

using Body = std::function<bool(Session&)>;

bool Save(Session& session, const std::string& path, const Image& image) {
    if (path == kStandardOutput) {
        BinaryStandardOutput();
        return WriteOut(
            std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    }
    const TableWrite written = WriteTableFile(path, image);
    if (!written.ok) {
        session.feedback.Note(std::string(kSaveError) + "\n" + written.reason, LineKind::Error);
        return false;
    }
    return true;
}

// "20261213T021626Z"; by the calendar of <chrono>, which every platform has.
std::string UtcStamp() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// DIR/<port>-<UTC time>.tbl; a second backup of the same port within the same
// second gets a number rather than replacing the first.
std::string BackupPath(const std::string& dir, const std::string& port) {
    const std::string stem = (fs::path(dir) / (PortFileName(port) + "-" + UtcStamp())).string();
    std::string path = stem + ".tbl";
    // A folder that cannot be looked into shows in the save, with the system's reason.
    std::error_code unknown;
    for (int n = 2; fs::exists(path, unknown); ++n) {
        path = stem + "-" + std::to_string(n) + ".tbl";
    }
    return path;
}

bool Firmware(Session& session) {
    Image image = StartImage();
    std::optional<BankContents> untouched;
    SessionDevice device(session, image, session.ports, untouched);
    if (!device->CheckFirmware()) {
        return false;
    }
    session.identity = session.feedback.Lines().back().text;
    session.result = "ok";
    return true;
}

// The window's statuses of a bank's steps, named by the bank: which one is being
// erased, written or read back, and whether it is the first or the last.
CliFeedback::PhaseNames WritePhases(const Device& device) {
    return [&device](const std::string& status, int maximum) -> std::string {
        const bool bankStep = status == kEraseStatus || status == kWriteStatus ||
                              status == kReadStatus || status == kWaitingStatus;
        if (!bankStep) {
            return {};
        }
        const BankContents banks = device.Banks();
        for (unsigned b = 0; b < banks.size(); ++b) {
            const BankContent other = banks[1 - b];
            const std::string which = " bank " + std::to_string(b) +
                                      (other == BankContent::New ? " (2 of 2)" : " (1 of 2)");
            if (banks[b] == BankContent::Incomplete) {
                return (maximum == static_cast<int>(kImageSize) ? " Writing" : " Erasing") + which;
            }
            if (banks[b] == BankContent::Unverified) {
                return " Reading back" + which;
            }
        }
        return {};
    };
}

// Read's repair of bank 0 shows " Waiting ......" throughout.
std::string RepairPhase(const std::string& status, int maximum) {
    if (status != kWaitingStatus) {
        return {};
    }
    return maximum == static_cast<int>(kImageSize) ? " Repairing bank 0: writing"
                                                   : " Repairing bank 0: erasing";
}

bool Read(Session& session, const std::string& out) {
    // What a fresh window holds before its first Read.
    Image image = StartImage();
    bool read = false;
    {
        SessionDevice device(session, image, session.ports, session.readBanks);
        session.feedback.SetPhaseNames(RepairPhase);
        read = device->Read();
        session.feedback.SetPhaseNames({});
        session.stopped = device->Stopped();
    }
    return read && Save(session, out, image);
}

// The --all table names what went wrong with the backup, not that the write was
// then left out.
void StopBeforeWriting(Session& session, const std::string& note) {
    const auto& lines = session.feedback.Lines();
    if (!lines.empty()) {
        session.result = FirstLine(lines.back().text);
    }
    session.feedback.Note(note, LineKind::Error);
}

bool Write(Session& session, Image image, const std::string& backupDir) {
    std::vector<std::string> ports = session.ports;
    if (!backupDir.empty()) {
        // Nothing is written yet: a stop asked now stops the backup's read at once,
        // unless it is repairing bank 0.
        session.feedback.WatchStops(&session.stops->flags, true);
        Image window = StartImage();
        // The backup is what the receiver held, byte for byte, whatever its model:
        // not what a window would make of it.
        Image backup{};
        std::string port;
        {
            SessionDevice reader(session, window, ports, session.readBanks);
            session.feedback.SetPhaseNames(RepairPhase);
            const bool read = reader->Read({}, &backup);
            session.feedback.SetPhaseNames({});
            if (!read) {
                if (reader->Stopped()) {
                    session.stopped = true;
                    return false;
                }
                StopBeforeWriting(session, "The backup read failed: nothing was written.");
                return false;
            }
            port = reader->FoundPort();
        }
        // Asked to stop while the read finished its repair of bank 0: nothing more.
        if (session.stops->Asked()) {
            session.stopped = true;
            return false;
        }
        std::error_code ignored;
        fs::create_directories(backupDir, ignored); // a failure shows in the save
        const std::string path = BackupPath(backupDir, port);
        if (!Save(session, path, backup)) {
            StopBeforeWriting(session, "The backup was not saved: nothing was written.");
            return false;
        }
        session.feedback.Note("Backup of " + port + " saved in " + path);
        // The receiver just backed up, and no other, gets the write.
        ports = {port};
    }
    SessionDevice writer(session, image, ports, session.banks, true);
    // The Write stops by itself where every bank is whole; only a second request
    // stops it at once.
    session.feedback.WatchStops(&session.stops->flags, false);
    session.feedback.SetPhaseNames(WritePhases(*writer));
    struct Done {
        Session& session;
        const Device& device;
        ~Done() {
            session.feedback.SetPhaseNames({});
            session.identity = device.Identity();
        }
    } done{session, *writer};
    session.wrote = writer->Write();
    session.stopped = writer->Stopped();
    return session.wrote;
}

bool Verify(Session& session, Image image) {
    std::optional<BankContents> untouched;
    SessionDevice device(session, image, session.ports, untouched);
    std::vector<std::uint8_t> bank0;
    if (device->Verify(&bank0)) {
        return true;
    }
    if (bank0.size() >= field::kChecksummedSize) {
        // The receiver's data with the file's stamp: only data bytes are compared.
        Image receiver = image;
        std::copy_n(bank0.begin(), field::kChecksummedSize, receiver.begin());
        const auto lines = DiffLines(DiffImages(image, receiver), image, receiver);
        if (!lines.empty()) {
            std::string text = "Differences, file -> receiver:";
            for (const auto& line : lines) {
                text += "\n  " + line;
            }
            session.feedback.Note(text, LineKind::Error);
        }
    }
    return false;
}

// ---- what an interrupted command left ------------------------------------------

// For the --all table. A bank left Incomplete by a command stopped at once may as
// well hold the whole new configuration: its last frame may have gone out.
std::string BankWord(BankContent content, bool stoppedAtOnce) {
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

std::string BanksBrief(const BankContents& banks, bool stoppedAtOnce) {
    return "bank 0 " + BankWord(banks[0], stoppedAtOnce) + ", bank 1 " +
           BankWord(banks[1], stoppedAtOnce);
}

bool Untouched(const BankContents& banks) {
    return std::all_of(banks.begin(), banks.end(), [](BankContent c) {
        return c == BankContent::Old || c == BankContent::OldDamaged;
    });
}

// What each bank holds after a Write. Stopped at once, the bank that was being
// written is not known: it may be erased, or written in part or whole.
std::string BanksText(const BankContents& banks, bool stoppedAtOnce) {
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

struct Outcome {
    std::string text;  // for standard error
    std::string brief; // for the --all table; empty: the command's own result
};

// A read (or the backup read of a write) that was repairing bank 0 from bank 1
// when the stop was asked.
Outcome RepairOutcome(const Session& session, const std::string& name) {
    const BankContents& banks = *session.readBanks;
    const bool read = session.command == Command::Read;
    const std::string reading = read ? "the read" : "the backup read";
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

Outcome InterruptOutcome(const Session& session, const std::string& name) {
    if (session.endedFirst) {
        return {"interrupted by " + name + " after the command had ended.", {}};
    }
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
        if (!session.banks || Untouched(*session.banks)) {
            const std::string how = session.interrupted ? "stopped at once by " : "interrupted by ";
            return {how + name + " " + unchanged,
                    repairing ? "Interrupted: bank 0 rewritten from bank 1, nothing written"
                              : "Interrupted: receiver unchanged"};
        }
        const BankContents& banks = *session.banks;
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
        if (session.stopped) {
            return {"interrupted by " + name + " after a whole bank.\n" + BanksText(banks, false),
                    "Interrupted: " + BanksBrief(banks, false)};
        }
        if (session.wrote) {
            return {"interrupted by " + name +
                        " during the last bank, which was finished: both banks hold the new "
                        "configuration.",
                    {}};
        }
        return {"interrupted by " + name + ", but the write had failed by itself, as told above.",
                {}};
    }
    case Command::Read:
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
    if (session.interrupted) {
        return {"interrupted by " + name + ": Check Firmware was stopped.", "Interrupted"};
    }
    return {"interrupted by " + name + " after Check Firmware had ended.", {}};
}

// The status of a command a stop was asked of: the interrupt's, unless the command
// had failed by itself (a refused frame, a file that could not be saved), which
// then tells of the failure.
int StatusAfterStop(const Session& session, bool ok, int interruptStatus) {
    const bool failedByItself = !ok && !session.interrupted && !session.stopped;
    return failedByItself ? kExitFailed : interruptStatus;
}

// The --all table's result: the last message, with the cause a port's line gives
// ("The target board is not found ! (busy: in use by another program)").
std::string ResultText(const Session& session, const std::string& port) {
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
    try {
        return {std::make_unique<TraceFile>(options.trace), true};
    } catch (const std::system_error& error) {
        Error("cannot open the trace file " + options.trace + ": " + error.code().message());
        return {nullptr, false};
    }
}

// A trace that could not be written whole fails the command.
int TraceStatus(const TraceFile* trace, const Options& options, int status) {
    if (trace != nullptr && trace->WriteError() != 0) {
        Error("cannot write the trace file " + options.trace + ": " +
              std::strerror(trace->WriteError()));
        return status == kExitOk ? kExitFailed : status;
    }
    return status;
}

// The command on the first receiver that answers. identityOut: the last message (the
// firmware identity) is the result and goes to standard output.
int RunOne(const Options& options, Command command, const Body& body, bool identityOut = false) {
    auto [trace, traceOpen] = OpenTrace(options);
    if (!traceOpen) {
        return kExitFailed;
    }
    ProgressLine line(STDERR_FILENO);
    const bool draw = !options.quiet && ProgressLine::Wanted(STDERR_FILENO);
    const Telling telling = options.quiet || identityOut ? Telling::Problems : Telling::All;
    CliFeedback feedback(options.yes, telling, draw ? &line : nullptr);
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
    feedback.WatchStops(&stops.flags, true);
    Session session{feedback, ListedPorts(options), trace.get(), &stops, command};
    bool ok = false;
    try {
        ok = body(session);
        session.endedFirst = !stops.Asked();
    } catch (const Interrupted&) {
        session.interrupted = true;
    }
    stops.AtEnd();
    feedback.EndProgress();
    int status = ok ? kExitOk : kExitFailed;
    if (identityOut && ok && !WriteOut(feedback.Lines().back().text + "\n")) {
        status = kExitFailed;
    }
    if (stops.Asked()) {
        const auto announced = stops.Announced();
        Error(InterruptOutcome(session, stops.Name()).text);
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

    struct Worker {
        std::string port;
        CliFeedback feedback;
        Session session;
        bool ok = false;
        double seconds = 0;
        std::atomic<bool> done{false};
        Worker(const std::string& p, bool yes, TraceSink* sink, Stops* stops, Command command)
            : port(p),
              feedback(yes, Telling::None, nullptr), session{feedback, {p}, sink, stops, command} {
            feedback.WatchStops(&stops->flags, true);
        }
    };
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
            w->done = true;
            std::lock_guard lock(mutex);
            ++doneCount;
            finished.notify_all();
        });
    }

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
        std::snprintf(seconds, sizeof seconds, "%.1f", w->seconds);
        rows.push_back(
            {w->port, w->session.identity.empty() ? "-" : w->session.identity, result, seconds});
    }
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

} // namespace

std::string PortFileName(const std::string& port) {
    std::string name = port;
    if (name.rfind("/dev/", 0) == 0) {
        name.erase(0, 5);
    } else if (name.rfind("\\\\.\\", 0) == 0) {
        name.erase(0, 4); // a Windows device path: "\\.\COM10" is "COM10"
    }
    // A URL's scheme: "rfc2217://host:4001" is "rfc2217-host-4001".
    if (const auto scheme = name.find("://"); scheme != std::string::npos) {
        name.replace(scheme, 3, "-");
    }
    name.erase(0, name.find_first_not_of("/\\"));
    // What separates parts of the name becomes "-"; what Windows refuses in a file
    // name, "_".
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '-';
        } else if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|?*", c) != nullptr) {
            c = '_';
        }
    }
    if (name.empty()) {
        name = "port";
    }
    // Windows' device names stand for the device whatever follows them after a dot
    // (and blanks before it): "COM1.tbl" is the port itself, "nul-backup.tbl" is not.
    std::string base = name.substr(0, name.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    std::string upper = base;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool numbered = (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
                          ((upper.size() == 4 && upper[3] >= '1' && upper[3] <= '9') ||
                           // superscript one, two and three (UTF-8)
                           (upper.size() == 5 && upper[3] == '\xC2' &&
                            (upper[4] == '\xB9' || upper[4] == '\xB2' || upper[4] == '\xB3')));
    if (numbered || upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        name.insert(base.size(), "_");
    }
    return name;
}

int PortsCommand(const Options& options, bool json) {
    std::vector<PortReport> reports;
    for (const auto& port : ListedPorts(options)) {
        reports.push_back({DescribePort(port), CheckPortAccess(port)});
    }
    if (json) {
        return WriteOut(PortsJson(reports)) ? kExitOk : kExitFailed;
    }
    if (reports.empty()) {
        if (!options.quiet) {
            Warn("No serial port is listed: " + std::string(NoSystemPortsText()) + ", or " +
                 std::string(kPortsVariable) + " is empty.");
        }
        return kExitOk;
    }
    return WriteOut(PortsText(reports)) ? kExitOk : kExitFailed;
}

int FirmwareCommand(const Options& options) {
    if (options.all) {
        return RunAll(options, Command::Firmware, "Check Firmware",
                      [](const std::string&) -> Body { return Firmware; });
    }
    return RunOne(options, Command::Firmware, Firmware, true);
}

int ReadCommand(const Options& options, const std::string& out) {
    if (options.all) {
        if (out == kStandardOutput) {
            Error("read --all saves one file per port: -o takes a folder, not -");
            return kExitUsage;
        }
        std::error_code error;
        fs::create_directories(out, error);
        if (error || !fs::is_directory(out)) {
            Error(std::string(kSaveError) + "\n" + out + ": " +
                  (error ? error.message() : std::string("not a folder")));
            return kExitFailed;
        }
        return RunAll(options, Command::Read, "Read", [&out](const std::string& port) -> Body {
            const std::string path = (fs::path(out) / (PortFileName(port) + ".tbl")).string();
            return [path](Session& session) { return Read(session, path); };
        });
    }
    if (out == kStandardOutput && ::isatty(STDOUT_FILENO) == 1) {
        Error("standard output is a terminal: send the table into a file or a pipe "
              "(or give -o a file)");
        return kExitFailed;
    }
    return RunOne(options, Command::Read, [&out](Session& session) { return Read(session, out); });
}

int WriteCommand(const Options& options, const std::string& file, const std::string& backupDir) {
    CliFeedback prelude(options.yes, Telling::Problems, nullptr);
    auto opened = OpenTable(file, prelude);
    if (!opened) {
        return kExitFailed;
    }
    PrepareForDevice(*opened);
    if (!opened->problems.empty()) {
        if (!options.force) {
            Error(file + " holds what no window would make:" + Listed(opened->problems) +
                  "\nnothing was written; --force writes it anyway");
            return kExitFailed;
        }
        Warn(file + " holds what no window would make:" + Listed(opened->problems) +
             "\n--force: writing it anyway");
    }
    const Image image = opened->image;
    const Body body = [&](Session& session) { return Write(session, image, backupDir); };
    if (options.all) {
        return RunAll(options, Command::Write, "Write", [&](const std::string&) { return body; });
    }
    return RunOne(options, Command::Write, body);
}

int VerifyCommand(const Options& options, const std::string& file) {
    CliFeedback prelude(options.yes, Telling::Problems, nullptr);
    auto opened = OpenTable(file, prelude);
    if (!opened) {
        return kExitFailed;
    }
    PrepareForDevice(*opened);
    const Image image = opened->image;
    const Body body = [&](Session& session) { return Verify(session, image); };
    const int status = options.all ? RunAll(options, Command::Verify, "Verify",
                                            [&](const std::string&) { return body; })
                                   : RunOne(options, Command::Verify, body);
    if (!opened->problems.empty()) {
        // Whatever the receiver holds, this table is not one a window would make.
        Warn(file + " holds what no window would make:" + Listed(opened->problems));
    }
    return status;
}

int ShowCommand(const Options&, const std::string& file, bool json) {
    CliFeedback feedback(false, Telling::Problems, nullptr);
    const auto opened = OpenTable(file, feedback);
    if (!opened) {
        return kExitFailed;
    }
    const auto fields = ShowFields(opened->image);
    return WriteOut(json ? ShowJson(fields) : ShowText(fields)) ? kExitOk : kExitFailed;
}

int DiffCommand(const Options&, const std::string& a, const std::string& b) {
    // The files as they are: a file of another model is compared byte for byte,
    // not as the window would take it.
    const TableRead first = ReadTableFile(a);
    const TableRead second = ReadTableFile(b);
    for (const auto* read : {&first, &second}) {
        if (!read->ok) {
            Error(std::string(kOpenError) + "\n" + read->reason);
            return kExitFailed;
        }
    }
    std::string text;
    for (const auto& line :
         DiffLines(DiffImages(first.data, second.data), first.data, second.data)) {
        text += line + "\n";
    }
    // Only the first 4,100 bytes are a table; the rest still makes the files differ.
    std::error_code ignored;
    const auto sizeA = fs::file_size(a, ignored);
    const auto sizeB = fs::file_size(b, ignored);
    if (sizeA != sizeB) {
        text += "size: " + std::to_string(sizeA) + " -> " + std::to_string(sizeB) + "\n";
    }
    if (!WriteOut(text)) {
        return kExitFailed;
    }
    return first.data == second.data && sizeA == sizeB ? kExitOk : kExitFailed;
}

namespace {

// A show --json document as values to set, each with its JSON type. Nothing (and
// the reason told) when it is not one.
std::optional<std::vector<Assignment>> ReadDocument(const std::string& from) {
    std::string text;
    if (from == kStandardOutput) {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(from, std::ios::binary);
        if (!in) {
            Error("cannot read " + from + ": " + std::strerror(errno));
            return std::nullopt;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string where = from == kStandardOutput ? "standard input" : from;
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        Error(where + " is no JSON document: " + error.what());
        return std::nullopt;
    }
    if (!document.is_object()) {
        Error(where + " is no JSON object of keys and values, as show --json prints");
        return std::nullopt;
    }
    std::vector<Assignment> values;
    for (const auto& [key, value] : document.items()) {
        FieldValue field;
        if (value.is_null()) {
            field = nullptr;
        } else if (value.is_boolean()) {
            field = value.get<bool>();
        } else if (value.is_number_integer()) {
            field = value.get<std::int64_t>();
        } else if (value.is_string()) {
            field = value.get<std::string>();
        } else {
            Error(where + ": the value of " + key + " is " + value.dump() +
                  ": a key takes a boolean, a whole number, a string or null");
            return std::nullopt;
        }
        values.push_back({key, std::move(field), true});
    }
    return values;
}

// What a conversion changes: the fields by key, or by heading when they are many,
// and the count of other bytes.
std::string ChangeSummary(const Image& from, const Image& to) {
    const ImageDiff diff = DiffImages(from, to);
    std::size_t bytes = 0;
    for (const auto& range : diff.bytes) {
        bytes += range.last - range.first + 1;
    }
    std::string fields;
    constexpr std::size_t kNamed = 8;
    if (diff.fields.size() <= kNamed) {
        for (const auto& field : diff.fields) {
            fields += (fields.empty() ? "" : ", ") + field.key;
        }
    } else {
        std::vector<std::pair<std::string, int>> groups;
        for (const auto& shown : ShowFields(to)) {
            const bool changed =
                std::any_of(diff.fields.begin(), diff.fields.end(),
                            [&](const FieldDiff& field) { return field.key == shown.key; });
            if (!changed) {
                continue;
            }
            if (groups.empty() || groups.back().first != shown.group) {
                groups.emplace_back(shown.group, 0);
            }
            ++groups.back().second;
        }
        for (const auto& [group, count] : groups) {
            fields += (fields.empty() ? "" : ", ") + group + " " + std::to_string(count);
        }
        fields = std::to_string(diff.fields.size()) + " fields (" + fields + ")";
    }
    return (fields.empty() ? std::string("no field") : fields) + " and " + std::to_string(bytes) +
           " other bytes change";
}

} // namespace

int SetCommand(const Options& options, const std::string& file,
               const std::vector<std::string>& assignments, const std::string& from) {
    std::vector<Assignment> values;
    if (!from.empty()) {
        auto document = ReadDocument(from);
        if (!document) {
            return kExitFailed;
        }
        values = std::move(*document);
    }
    // A value on the command line stands for the document's value of that key.
    for (const auto& assignment : assignments) {
        const auto equals = assignment.find('=');
        const std::string key = assignment.substr(0, equals);
        values.erase(std::remove_if(values.begin(), values.end(),
                                    [&](const Assignment& a) { return a.key == key; }),
                     values.end());
        values.push_back({key, assignment.substr(equals + 1)});
    }

    CliFeedback feedback(false, Telling::Problems, nullptr);
    Image image{};
    std::optional<Image> original; // the file's bytes, when it was a table of ours
    std::error_code missing;
    if (!from.empty() && !fs::exists(file, missing) && !missing) {
        // A document turned back into a table file: on the start configuration.
        image = StartImage();
        if (!options.quiet) {
            Tell(file + " is new: made from the start configuration and " +
                     (from == kStandardOutput ? std::string("standard input") : from),
                 LineKind::Result);
        }
    } else {
        const auto opened = OpenTable(file, feedback);
        if (!opened) {
            return kExitFailed;
        }
        image = opened->image;
        if (opened->own) {
            original = opened->raw;
        } else {
            const std::string change =
                "converting it keeps its band, frequency, polarity, capcodes, pairs and "
                "sequential lock and gives every other field the start configuration's value: " +
                ChangeSummary(opened->raw, opened->image);
            if (!options.yes) {
                Error(file + " is not a table of this model; " + change +
                      ". --yes converts it; it is left unchanged.");
                return kExitFailed;
            }
            Warn("--yes: " + file + " is converted; " + change + ".");
        }
    }

    const SetResult result = SetFields(image, values);
    if (result.refusal) {
        Error(result.refusal->text + "\n" + result.refused + " refused: " + file +
              " is left unchanged.");
        return kExitFailed;
    }
    for (const auto& note : result.notes) {
        Warn(note);
    }
    // A file that keeps its bytes is not written again.
    if (!original || image != *original) {
        const TableWrite written = WriteTableFile(file, image);
        if (!written.ok) {
            Error(std::string(kSaveError) + "\n" + written.reason);
            return kExitFailed;
        }
    }
    if (const auto problems = TableProblems(image); !problems.empty()) {
        Warn(file + " holds what no window would make:" + Listed(problems));
    }
    return kExitOk;
}

} // namespace led::cli

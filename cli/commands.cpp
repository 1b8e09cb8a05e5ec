// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "clifeedback.h"
#include "device.h"
#include "fields.h"
#include "portinfo.h"
#include "portlist.h"
#include "report.h"
#include "tablefile.h"
#include "trace.h"

namespace led::cli {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void PrintError(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
}

void PrintOut(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Under -q nothing is said while all goes well; what was kept back is told when
// the command fails.
void PrintKept(const CliFeedback& feedback, const std::string& prefix = {}) {
    for (const auto& line : feedback.Lines()) {
        std::string text = line;
        if (!prefix.empty()) {
            text = prefix + text;
            for (auto at = text.find('\n'); at != std::string::npos;
                 at = text.find('\n', at + 1 + prefix.size())) {
                text.insert(at + 1, prefix);
            }
        }
        PrintError(text);
    }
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

// The window's Open: a table file of this model as it is; one of another model
// lends only its capcodes and frequency to a fresh window's image.
std::optional<Image> OpenLikeTheWindow(const std::string& path, CliFeedback& feedback) {
    const TableRead read = ReadTableFile(path);
    if (!read.ok) {
        feedback.Note(std::string(kOpenError) + "\n" + read.reason);
        return std::nullopt;
    }
    if (IsOwnModel(read.data)) {
        return read.data;
    }
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    feedback.Note(ForeignFileText(error ? path : full.string()));
    Image image = StartImage();
    CopyCapcodeAndFrequency(image, read.data);
    return image;
}

// One command run on one receiver: the first of the ports that answers.
struct Session {
    CliFeedback& feedback;
    std::vector<std::string> ports;
    TraceSink* trace = nullptr;
    std::string identity; // Check Firmware's text, when it was read
    std::string result;   // for the --all table, when not the last message

    std::unique_ptr<Device> NewDevice(Image& image, std::vector<std::string> probe) const;
};

std::unique_ptr<Device> Session::NewDevice(Image& image, std::vector<std::string> probe) const {
    auto device = std::make_unique<Device>(feedback, image);
    device->SetPortLister([probe = std::move(probe)] { return probe; });
    device->SetTrace(trace);
    if (NoProbePause()) {
        Device* self = device.get();
        device->SetSleep([self](std::chrono::milliseconds ms) {
            if (ms >= Device::kProbePause) {
                return;
            }
            self->GetLink().Port().WaitReadable(ms);
        });
    }
    return device;
}

using Body = std::function<bool(Session&)>;

bool Save(Session& session, const std::string& path, const Image& image) {
    const TableWrite written = WriteTableFile(path, image);
    if (!written.ok) {
        session.feedback.Note(std::string(kSaveError) + "\n" + written.reason);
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
    for (int n = 2; fs::exists(path); ++n) {
        path = stem + "-" + std::to_string(n) + ".tbl";
    }
    return path;
}

bool Firmware(Session& session) {
    Image image = StartImage();
    const auto device = session.NewDevice(image, session.ports);
    if (!device->CheckFirmware()) {
        return false;
    }
    session.identity = session.feedback.Lines().back();
    session.result = "ok";
    return true;
}

bool Read(Session& session, const std::string& out) {
    // What a fresh window holds before its first Read.
    Image image = StartImage();
    const auto device = session.NewDevice(image, session.ports);
    return device->Read() && Save(session, out, image);
}

// The --all table names what went wrong with the backup, not that the write was
// then left out.
void StopBeforeWriting(Session& session, const std::string& note) {
    const auto& lines = session.feedback.Lines();
    if (!lines.empty()) {
        session.result = FirstLine(lines.back());
    }
    session.feedback.Note(note);
}

bool Write(Session& session, Image image, const std::string& backupDir) {
    std::vector<std::string> ports = session.ports;
    if (!backupDir.empty()) {
        Image backup = StartImage();
        const auto reader = session.NewDevice(backup, ports);
        if (!reader->Read()) {
            StopBeforeWriting(session, "The backup read failed: nothing was written.");
            return false;
        }
        const std::string port = reader->FoundPort();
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
    const auto writer = session.NewDevice(image, ports);
    const bool written = writer->Write();
    session.identity = writer->Identity();
    return written;
}

bool Verify(Session& session, Image image) {
    const auto device = session.NewDevice(image, session.ports);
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
            session.feedback.Note(text);
        }
    }
    return false;
}

// Null and true when no trace was asked for; null and false when it cannot be opened.
std::pair<std::unique_ptr<TraceFile>, bool> OpenTrace(const Options& options) {
    if (options.trace.empty()) {
        return {nullptr, true};
    }
    try {
        return {std::make_unique<TraceFile>(options.trace), true};
    } catch (const std::system_error& error) {
        PrintError("Cannot open the trace file " + options.trace + ": " + error.code().message());
        return {nullptr, false};
    }
}

// The command on the first receiver that answers. identityOut: the last message (the
// firmware identity) is the result and goes to standard output.
int RunOne(const Options& options, const CliFeedback& prelude, const Body& body,
           bool identityOut = false) {
    auto [trace, traceOpen] = OpenTrace(options);
    if (!traceOpen) {
        return kExitFailed;
    }
    ProgressLine line(STDERR_FILENO);
    const bool draw = !options.quiet && ProgressLine::Wanted(STDERR_FILENO);
    CliFeedback feedback(options.yes, !options.quiet && !identityOut, draw ? &line : nullptr);
    Session session{feedback, ListedPorts(options), trace.get(), {}, {}};
    const bool ok = body(session);
    feedback.EndProgress();
    if (identityOut && ok) {
        const auto& lines = feedback.Lines();
        for (std::size_t i = 0; i + 1 < lines.size() && !options.quiet; ++i) {
            PrintError(lines[i]);
        }
        PrintOut(lines.back() + "\n");
    } else if (!ok && (options.quiet || identityOut)) {
        if (options.quiet) {
            PrintKept(prelude);
        }
        PrintKept(feedback);
    }
    return ok ? kExitOk : kExitFailed;
}

// The command on every listed port at once, one worker (and one device) per port;
// then one table on standard output and each port's messages on standard error.
int RunAll(const Options& options, const CliFeedback& prelude, const std::string& label,
           const std::function<Body(const std::string& port)>& bodyFor) {
    auto [trace, traceOpen] = OpenTrace(options);
    if (!traceOpen) {
        return kExitFailed;
    }
    const auto ports = ListedPorts(options);
    if (ports.empty()) {
        PrintError(std::string(kNotFound) + "\nNo serial port is listed.");
        return kExitFailed;
    }

    struct Worker {
        std::string port;
        CliFeedback feedback;
        Session session;
        bool ok = false;
        double seconds = 0;
        std::atomic<bool> done{false};
        Worker(const std::string& p, bool yes, TraceSink* sink)
            : port(p), feedback(yes, false, nullptr), session{feedback, {p}, sink, {}, {}} {}
    };
    std::vector<std::unique_ptr<Worker>> workers;
    for (const auto& port : ports) {
        workers.push_back(std::make_unique<Worker>(port, options.yes, trace.get()));
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::size_t doneCount = 0;
    std::vector<std::thread> threads;
    for (auto& worker : workers) {
        threads.emplace_back([&, w = worker.get()] {
            const auto start = Clock::now();
            const Body body = bodyFor(w->port);
            w->ok = body(w->session);
            w->seconds = std::chrono::duration<double>(Clock::now() - start).count();
            w->done = true;
            std::lock_guard lock(mutex);
            ++doneCount;
            finished.notify_all();
        });
    }

    if (!options.quiet && ProgressLine::Wanted(STDERR_FILENO)) {
        // One line for all ports: how many are done and how far the others are.
        ProgressLine line(STDERR_FILENO);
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

    bool allOk = std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w->ok; });
    if (!allOk && options.quiet) {
        PrintKept(prelude);
    }
    std::vector<std::vector<std::string>> rows = {{"PORT", "IDENTITY", "RESULT", "SECONDS"}};
    for (const auto& w : workers) {
        if (!options.quiet || !w->ok) {
            PrintKept(w->feedback, w->port + ": ");
        }
        std::string result = w->session.result;
        if (result.empty()) {
            const auto& lines = w->feedback.Lines();
            result = lines.empty() ? "-" : FirstLine(lines.back());
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", w->seconds);
        rows.push_back(
            {w->port, w->session.identity.empty() ? "-" : w->session.identity, result, seconds});
    }
    PrintOut(Table(rows));
    return allOk ? kExitOk : kExitFailed;
}

// Opens a table file for Write or Verify as the window would, with what the window
// stores before it sends or compares. Messages go to prelude.
std::optional<Image> OpenForDevice(const std::string& file, CliFeedback& prelude, bool quiet) {
    auto image = OpenLikeTheWindow(file, prelude);
    if (!image) {
        if (quiet) {
            PrintKept(prelude);
        }
        return std::nullopt;
    }
    StoreShownPage(*image);
    return image;
}

} // namespace

std::string PortFileName(const std::string& port) {
    std::string name = port;
    if (name.rfind("/dev/", 0) == 0) {
        name.erase(0, 5);
    } else if (name.rfind("\\\\.\\", 0) == 0) {
        name.erase(0, 4); // a Windows device path: "\\.\COM10" is "COM10"
    }
    name.erase(0, name.find_first_not_of("/\\"));
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), '\\', '-');
    return name;
}

int PortsCommand(const Options& options, bool json) {
    std::vector<PortReport> reports;
    for (const auto& port : ListedPorts(options)) {
        reports.push_back({DescribePort(port), CheckPortAccess(port)});
    }
    if (json) {
        PrintOut(PortsJson(reports));
        return kExitOk;
    }
    if (reports.empty()) {
        if (!options.quiet) {
            PrintError("No serial port is listed: " + std::string(NoSystemPortsText()) + ", or " +
                       std::string(kPortsVariable) + " is empty.");
        }
        return kExitOk;
    }
    PrintOut(PortsText(reports));
    return kExitOk;
}

int FirmwareCommand(const Options& options) {
    const CliFeedback prelude(false, false, nullptr);
    if (options.all) {
        return RunAll(options, prelude, "Check Firmware",
                      [](const std::string&) -> Body { return Firmware; });
    }
    return RunOne(options, prelude, Firmware, true);
}

int ReadCommand(const Options& options, const std::string& out) {
    const CliFeedback prelude(false, false, nullptr);
    if (options.all) {
        std::error_code error;
        fs::create_directories(out, error);
        if (error || !fs::is_directory(out)) {
            PrintError(std::string(kSaveError) + "\n" + out + ": " +
                       (error ? error.message() : std::string("not a folder")));
            return kExitFailed;
        }
        return RunAll(options, prelude, "Read", [&out](const std::string& port) -> Body {
            const std::string path = (fs::path(out) / (PortFileName(port) + ".tbl")).string();
            return [path](Session& session) { return Read(session, path); };
        });
    }
    return RunOne(options, prelude, [&out](Session& session) { return Read(session, out); });
}

int WriteCommand(const Options& options, const std::string& file, const std::string& backupDir) {
    CliFeedback prelude(options.yes, !options.quiet, nullptr);
    const auto image = OpenForDevice(file, prelude, options.quiet);
    if (!image) {
        return kExitFailed;
    }
    const Body body = [&](Session& session) { return Write(session, *image, backupDir); };
    if (options.all) {
        return RunAll(options, prelude, "Write", [&](const std::string&) { return body; });
    }
    return RunOne(options, prelude, body);
}

int VerifyCommand(const Options& options, const std::string& file) {
    CliFeedback prelude(options.yes, !options.quiet, nullptr);
    const auto image = OpenForDevice(file, prelude, options.quiet);
    if (!image) {
        return kExitFailed;
    }
    const Body body = [&](Session& session) { return Verify(session, *image); };
    if (options.all) {
        return RunAll(options, prelude, "Verify", [&](const std::string&) { return body; });
    }
    return RunOne(options, prelude, body);
}

int ShowCommand(const Options& options, const std::string& file, bool json) {
    CliFeedback feedback(false, !options.quiet, nullptr);
    const auto image = OpenLikeTheWindow(file, feedback);
    if (!image) {
        if (options.quiet) {
            PrintKept(feedback);
        }
        return kExitFailed;
    }
    const auto fields = ShowFields(*image);
    PrintOut(json ? ShowJson(fields) : ShowText(fields));
    return kExitOk;
}

int DiffCommand(const Options&, const std::string& a, const std::string& b) {
    // The files as they are: a file of another model is compared byte for byte,
    // not as the window would take it.
    const TableRead first = ReadTableFile(a);
    const TableRead second = ReadTableFile(b);
    for (const auto* read : {&first, &second}) {
        if (!read->ok) {
            PrintError(std::string(kOpenError) + "\n" + read->reason);
            return kExitFailed;
        }
    }
    std::string text;
    for (const auto& line :
         DiffLines(DiffImages(first.data, second.data), first.data, second.data)) {
        text += line + "\n";
    }
    PrintOut(text);
    return first.data == second.data ? kExitOk : kExitFailed;
}

int SetCommand(const Options& options, const std::string& file,
               const std::vector<std::string>& assignments) {
    CliFeedback feedback(false, !options.quiet, nullptr);
    const auto fail = [&] {
        if (options.quiet) {
            PrintKept(feedback);
        }
        return kExitFailed;
    };
    auto image = OpenLikeTheWindow(file, feedback);
    if (!image) {
        return fail();
    }
    // The window's rules on a copy: the first refusal leaves the file as it was.
    for (const auto& assignment : assignments) {
        const auto equals = assignment.find('=');
        const std::string key = assignment.substr(0, equals);
        const std::string value = assignment.substr(equals + 1);
        if (const auto refusal = SetField(*image, key, value)) {
            feedback.Note(refusal->text + "\n" + assignment + " refused: " + file +
                          " is left unchanged.");
            return fail();
        }
    }
    StoreShownPage(*image);
    const TableWrite written = WriteTableFile(file, *image);
    if (!written.ok) {
        feedback.Note(std::string(kSaveError) + "\n" + written.reason);
        return fail();
    }
    return kExitOk;
}

} // namespace led::cli

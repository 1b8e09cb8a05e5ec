// SPDX-License-Identifier: GPL-3.0-or-later
// read, write and verify: a configuration from a receiver into a table file, from
// a table file into a receiver (with its backup first), and the two compared.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "commandparts.h"
#include "commands.h"
#include "fields.h"
#include "report.h"
#include "sessions.h"
#include "tablefile.h"
#include "terminal.h"

namespace led::cli {

namespace {

namespace fs = std::filesystem;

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

} // namespace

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

} // namespace led::cli

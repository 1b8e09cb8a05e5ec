// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's commands. Each returns the exit status: 0 success, 1 the operation
// failed (its messages on standard error), 128 + the signal's number when a
// receiver command was interrupted; usage errors (2) are the parser's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace led::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Drops the 500 ms pause before each probe (the link's polls still wait for the
// port as they always do), so that tests of the program against the emulator run at
// the emulator's speed. For tests only: a real line may need the pause.
inline constexpr const char* kNoProbePauseVariable = "LEDPROG_TEST_NO_PROBE_PAUSE";

// -o of read for standard output.
inline constexpr const char* kStandardOutput = "-";

struct Options {
    std::vector<std::string> ports; // --port, in order; empty: the probed list
    std::string trace;              // --trace FILE
    bool quiet = false;
    bool all = false;
    bool yes = false;
    bool force = false; // write a table no window would make
};

int PortsCommand(const Options& options, bool json);
int FirmwareCommand(const Options& options);
// out: the table file ("-": standard output), or with --all the folder for one file
// per port.
int ReadCommand(const Options& options, const std::string& out);
// backupDir empty: no backup.
int WriteCommand(const Options& options, const std::string& file, const std::string& backupDir);
int VerifyCommand(const Options& options, const std::string& file);
int ShowCommand(const Options& options, const std::string& file, bool json);
int DiffCommand(const Options& options, const std::string& a, const std::string& b);
// Each assignment is KEY=VALUE (the caller has checked the "="); from: a JSON
// document as show --json prints it ("-": standard input), or empty.
int SetCommand(const Options& options, const std::string& file,
               const std::vector<std::string>& assignments, const std::string& from);

// The file name a port gives its table files: the path below /dev with "/" as "-"
// ("ttyUSB0", "pts-3"); a Windows port's name ("COM10", also from "\\.\COM10"); a
// URL with "-" for "://" and ":" ("rfc2217-host-4001"). Characters Windows refuses
// in a name become "_", and so does a name that would be one of Windows' device
// names: "COM3_", "CON_", never "COM3.tbl" (which would be the port itself).
std::string PortFileName(const std::string& port);
// The first port to probe (--port, else LEDPROG_PORTS) that is meant as a URL but
// is none ledprog can use: "--port URL: the reason" (or LEDPROG_PORTS's); nothing
// when every one will do.
std::optional<std::string> BadPortUrl(const Options& options);

} // namespace led::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// What the companion's commands share: their messages and results, and table files
// opened as the window opens them. Private to the commands; commands.h is theirs
// to the program and the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clifeedback.h"
#include "commands.h"
#include "image.h"

namespace led::cli {

// ---- output ----------------------------------------------------------------

void Tell(const std::string& text, LineKind kind);
void Error(const std::string& text);
void Warn(const std::string& text);

// Results go to standard output; one that cannot take them (a full disk,
// /dev/full) fails the command.
bool WriteOut(std::string_view bytes);

// A list of what is wrong, one per line and indented; a long one is cut.
std::string Listed(const std::vector<std::string>& items);

std::vector<std::string> ListedPorts(const Options& options);

std::string FirstLine(const std::string& text);

// ---- table files -------------------------------------------------------------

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

std::optional<Opened> OpenTable(const std::string& path, CliFeedback& feedback);

// What the window does before it sends or compares a table, then the check.
void PrepareForDevice(Opened& opened);

} // namespace led::cli

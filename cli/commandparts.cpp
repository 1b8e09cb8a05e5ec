// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandparts.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "capcode.h"
#include "fields.h"
#include "output.h"
#include "portlist.h"
#include "tablefile.h"

namespace led::cli {

namespace {

namespace fs = std::filesystem;

std::string FullPath(const std::string& path) {
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path : full.string();
}

} // namespace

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

std::string Listed(const std::vector<std::string>& items) {
    constexpr std::size_t kShown = 20;
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < kShown; ++i) {
        text += "\n  " + items[i];
    }
    if (items.size() > kShown) {
        // Appended piece by piece: built in one expression, " more" is compiled into
        // the instructions as " mor" and "e", and lintian's check of the program's
        // spelling takes " mor" for a misspelt word.
        text += "\n  ... and ";
        text += std::to_string(items.size() - kShown);
        text += " more";
    }
    return text;
}

std::vector<std::string> ListedPorts(const Options& options) {
    return options.ports.empty() ? SerialPorts() : options.ports;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// ---- table files -------------------------------------------------------------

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

void PrepareForDevice(Opened& opened) {
    StoreShownPage(opened.image);
    opened.problems = TableProblems(opened.image);
    if (!opened.own) {
        opened.problems.insert(opened.problems.begin(), TableProblems(opened.raw).front());
    }
}

} // namespace led::cli

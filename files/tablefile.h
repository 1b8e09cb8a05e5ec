// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration table files (*.tbl): exactly the 4,100 bytes of the configuration
// image, no header. Failures come back as values with a reason a technician can
// act on, so the window and the command-line companion report them alike.
#pragma once

#include <filesystem>
#include <string>

#include "image.h"

namespace led {

inline constexpr const char* kOpenError = "Open Error!";
inline constexpr const char* kSaveError = "Save Error!";
// What Open says of a file of another receiver model (the full path in brackets)
// before it takes only the capcodes and the frequency from it.
std::string ForeignFileText(const std::string& path);

struct TableRead {
    bool ok = false;
    Image data{};       // the file's first 4,100 bytes when ok
    std::string reason; // why not, when !ok: the path and the system's error or the size
};

struct TableWrite {
    bool ok = false;
    std::string reason; // why not, when !ok
};

// Reads the first 4,100 bytes of a table file. A shorter file is refused: the
// bytes it lacks would otherwise have to come from somewhere else.
TableRead ReadTableFile(const std::filesystem::path& path);

// Writes the image as the first 4,100 bytes of the file. An existing file is
// opened for writing, never truncated, and rewritten in place: a file this user
// may not open for writing is refused ("Permission denied") and left untouched;
// the bytes after the table, the holes among them, the inode, owner and
// permissions stay. A write that fails midway is undone, and so is one the system
// cannot confirm on the disk (the reason then says what the file holds). A new file gets the
// ordinary mode (the umask applies) and is removed again if it could not be
// written whole. A symbolic link is followed and stays a link.
TableWrite WriteTableFile(const std::filesystem::path& path, const Image& image);

// Takes the band, synthesizer values, polarity, capcodes with their ON flags,
// sequential lock time and long-pair flags from data of another receiver model,
// then stamps this model's text into the image. Everything else keeps its value.
void CopyCapcodeAndFrequency(Image& image, const Image& source);

} // namespace led

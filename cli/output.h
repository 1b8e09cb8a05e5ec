// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's output, and whether all of it got where it was sent. A reader
// that goes away (`| head` that has had enough, a `| tee` ended by the same Ctrl-C,
// an SSH session hung up) or a full disk must never end the program, least of all
// in the middle of a bank: a write that fails is only remembered, and the command's
// exit status tells of it at the end.
#pragma once

#include <cstdio>
#include <string_view>

namespace led::cli {

// Writes the whole text to the stream and flushes it. False, and the loss
// remembered, when it could not; errno then tells why.
bool WriteStream(std::FILE* stream, std::string_view text);
// The same on a file descriptor (the progress line).
bool WriteDescriptor(int fd, std::string_view text);
// True once some output of this run could not be written whole.
bool OutputLost() noexcept;
// A command's exit status, made a failure when it would have been success but some
// of its output was lost.
int WithLostOutput(int status) noexcept;

} // namespace led::cli

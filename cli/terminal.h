// SPDX-License-Identifier: GPL-3.0-or-later
// What the companion asks of the terminal it runs in and of its standard streams
// (terminal_posix.cpp, terminal_win32.cpp).
#pragma once

namespace led::cli {

// True when fd is a terminal (a Windows console).
bool IsTerminal(int fd);
// The terminal's width in columns, 0 when it cannot be told.
int TerminalColumns(int fd);
// A write to a pipe whose reader is gone, or past the file-size limit, then fails
// (EPIPE, EFBIG) instead of ending the program (SIGPIPE, SIGXFSZ); on Windows it
// always did. Call before any thread starts.
void SurviveBrokenPipes();
// Standard output passes bytes as they are: Windows' text mode would make every
// 0A of a table 0D 0A. Call before anything binary is written there.
void BinaryStandardOutput();

} // namespace led::cli

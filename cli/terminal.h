// SPDX-License-Identifier: GPL-3.0-or-later
// What the companion asks of the terminal it runs in (terminal_posix.cpp,
// terminal_win32.cpp).
#pragma once

namespace led::cli {

// True when fd is a terminal (a Windows console).
bool IsTerminal(int fd);
// The terminal's width in columns, 0 when it cannot be told.
int TerminalColumns(int fd);

} // namespace led::cli

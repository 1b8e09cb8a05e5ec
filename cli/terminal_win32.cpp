// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace led::cli {

bool IsTerminal(int fd) {
    return ::_isatty(fd) != 0;
}

int TerminalColumns(int fd) {
    const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void SurviveBrokenPipes() {
    // A write to a closed pipe fails with an error here; there is no signal.
}

void BinaryStandardOutput() {
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

} // namespace led::cli

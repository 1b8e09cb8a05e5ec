// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace led::cli {

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

void SurviveBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A file that reaches the file-size limit (`ulimit -f`: a trace, a table) fails
    // its write with EFBIG instead of ending the program.
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void BinaryStandardOutput() {
    // POSIX streams have no text mode.
}

} // namespace led::cli

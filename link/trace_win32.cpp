// SPDX-License-Identifier: GPL-3.0-or-later
// The trace file on Windows: the C runtime's descriptors, in binary mode so that
// a line ends in a line feed as on Linux, and not inherited by child processes.
#include "trace.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace led {

TraceFile::TraceFile(const std::string& path)
    : fd_(::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE)) {
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
}

TraceFile::~TraceFile() {
    ::_close(fd_);
}

int TraceFile::WriteText(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const int n = ::_write(fd_, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// The trace file on Linux: one write(2) per line on a descriptor opened for appending.
#include "trace.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace led {

TraceFile::TraceFile(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
}

TraceFile::~TraceFile() {
    ::close(fd_);
}

int TraceFile::WriteText(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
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

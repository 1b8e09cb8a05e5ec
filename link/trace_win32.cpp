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

using std::chrono::system_clock;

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

void TraceFile::Frame(const std::string& port, TraceDirection direction,
                      std::span<const std::uint8_t> bytes, bool complete) {
    const TraceLine line{system_clock::now(), port, direction,
                         std::vector<std::uint8_t>(bytes.begin(), bytes.end()), complete};
    const std::string text = FormatTraceLine(line) + '\n';
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < text.size()) {
        const int n = ::_write(fd_, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (writeError_ == 0) {
                writeError_ = n < 0 ? errno : EIO;
            }
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace led

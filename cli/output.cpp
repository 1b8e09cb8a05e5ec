// SPDX-License-Identifier: GPL-3.0-or-later
#include "output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "commands.h"

namespace led::cli {

namespace {

// Shared by every write below and read by OutputLost and WithLostOutput; once set it stays set for
// the rest of the run, and being atomic it may be set on one thread while read on another.
std::atomic<bool> lost{false};

// Marks the loss and returns false, so a failing write can end with a single return.
bool Lost() {
    lost = true;
    return false;
}

} // namespace

bool WriteStream(std::FILE* stream, std::string_view text) {
    // Cleared first so that, after a failure, errno holds this write's reason and not an older
    // one.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
        std::fflush(stream) != 0) {
        // The next write is judged by itself, not by this one's error.
        std::clearerr(stream);
        return Lost();
    }
    return true;
}

bool WriteDescriptor(int fd, std::string_view text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const auto n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as a loss too, or the loop could spin forever without
        // progress.
        if (n <= 0) {
            return Lost();
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputLost() noexcept {
    return lost;
}

int WithLostOutput(int status) noexcept {
    // Only success becomes a failure; any other status already tells of a problem and is kept.
    return status == kExitOk && lost ? kExitFailed : status;
}

} // namespace led::cli

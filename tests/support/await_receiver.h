// SPDX-License-Identifier: GPL-3.0-or-later
// The sleep the tests give the link: instead of a fixed time, wait (briefly) for the
// receiver's next byte, so a live exchange goes on at once and a dead one still
// ends after the link's 101 polls.
#pragma once

#include <poll.h>

#include <chrono>
#include <thread>

#include "commport.h"

namespace led::test {

inline void AwaitReceiverByte(const SerialPort& port, int milliseconds = 20) {
    // A hung-up line makes poll return at once, so a dead exchange ends quickly; but
    // the kernel finishes a hang-up a moment after it shows in poll, and until then
    // the port still reads as merely empty. A millisecond per poll lets it finish
    // before the link's polls run out, as the real wait's full poll time would.
    pollfd p{port.PollHandle(), POLLIN, 0};
    if (::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace led::test

// The sleep the tests give the link: instead of a fixed time, wait (briefly) for the
// receiver's next byte, so a live exchange goes on at once and a dead one still
// ends after the link's 101 polls.
#pragma once

#include <poll.h>

#include "commport.h"

namespace led::test {

inline void AwaitReceiverByte(const SerialPort& port, int milliseconds = 20) {
    // A hung-up line makes poll return at once, so a dead exchange ends quickly.
    const auto* tty = dynamic_cast<const TCommPort*>(&port);
    pollfd p{tty != nullptr ? tty->Handle() : -1, POLLIN, 0};
    ::poll(&p, 1, milliseconds);
}

} // namespace led::test

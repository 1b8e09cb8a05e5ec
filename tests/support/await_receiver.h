// The sleep the tests give the link: instead of a fixed time, wait (briefly) for the
// receiver's next byte, so a live exchange goes on at once and a dead one still
// ends after the link's 101 polls.
#pragma once

#include <poll.h>

#include "commport.h"

namespace led::test {

inline void AwaitReceiverByte(const TCommPort& port, int milliseconds = 20) {
    pollfd p{port.Handle(), POLLIN, 0};
    ::poll(&p, 1, milliseconds);
}

} // namespace led::test

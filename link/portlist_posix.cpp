// SPDX-License-Identifier: GPL-3.0-or-later
#include "portlist.h"

namespace led {

// Scans /sys/class/tty and names the nodes under /dev, the defaults of ListSerialPorts.
std::vector<std::string> SystemPorts() {
    return ListSerialPorts();
}

const char* NoSystemPortsText() {
    return "the kernel has none of the known kinds";
}

} // namespace led

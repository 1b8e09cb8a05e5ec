// SPDX-License-Identifier: GPL-3.0-or-later
#include "portlist.h"

namespace led {

std::vector<std::string> SystemPorts() {
    return ListSerialPorts();
}

} // namespace led

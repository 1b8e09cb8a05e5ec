// SPDX-License-Identifier: GPL-3.0-or-later
// The telnet codec and the COM-port client, without a socket.
#include <gtest/gtest.h>

#include "telnet.h"

namespace {} // namespace

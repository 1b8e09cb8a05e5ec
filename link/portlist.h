// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports to probe for a receiver, in a fixed order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace led {

inline constexpr const char* kPortsVariable = "LEDPROG_PORTS";

// Serial devices the kernel has: entries of sysClassTty named ttyS, ttyUSB, ttyACM,
// ttyAMA, ttyXRUSB, ttymxc or ttyTHS plus a number, with a `device` link, whose
// `type` file (where present) does not read 0 (a phantom 8250 port), and whose node
// under devRoot is a character device. Ordered by prefix as listed, then by number.
// Returns the paths under devRoot.
std::vector<std::string>
ListSerialPorts(const std::filesystem::path& sysClassTty = "/sys/class/tty",
                const std::filesystem::path& devRoot = "/dev");

// The ports of a LEDPROG_PORTS value, in order; empty items dropped. Entries are
// separated by semicolons or blanks ("/dev/ttyUSB0;rfc2217://sign1:2000"); a value
// with neither and no URL is the older colon-separated list of paths.
std::vector<std::string> SplitPortList(std::string_view value);

// The operating system's list: ListSerialPorts() on Linux; on Windows the ports
// named by the values of HARDWARE\DEVICEMAP\SERIALCOMM, in the registry's order
// (portlist_posix.cpp, portlist_win32.cpp).
std::vector<std::string> SystemPorts();
// Why SystemPorts() can be empty, for a message: "the kernel has none of the known
// kinds"; on Windows "the registry lists none (HARDWARE\DEVICEMAP\SERIALCOMM)".
const char* NoSystemPortsText();

// LEDPROG_PORTS when set (it replaces the system's list), else SystemPorts().
std::vector<std::string> SerialPorts();

} // namespace led

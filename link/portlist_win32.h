// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows port list: the string values of a registry key.
#pragma once

#include <string>
#include <vector>

namespace led {

inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

enum class RegistryRoot { LocalMachine, CurrentUser };

// The string data of the key's values (port names such as "COM3"), in the order
// the registry gives the values; values of other types and empty ones are left
// out. Empty when the key does not exist or cannot be read; the key is never
// created.
std::vector<std::string> RegistryPortNames(RegistryRoot root, const std::string& subkey);

} // namespace led

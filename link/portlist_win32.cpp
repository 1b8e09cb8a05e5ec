// SPDX-License-Identifier: GPL-3.0-or-later
#include "portlist_win32.h"

#include <windows.h>

#include "portlist.h"

namespace led {

// Collects the non-empty REG_SZ data of the values under root's subkey, in RegEnumValueA's order;
// the value names are read but dropped. A key that cannot be opened or measured yields an empty
// list.
std::vector<std::string> RegistryPortNames(RegistryRoot root, const std::string& subkey) {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    const HKEY base = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (::RegOpenKeyExA(base, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return ports;
    }
    DWORD nameMax = 0;
    DWORD dataMax = 0;
    if (::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &nameMax, &dataMax, nullptr, nullptr) != ERROR_SUCCESS) {
        ::RegCloseKey(key);
        return ports;
    }
    // Sized from the largest name and data the key reported, each plus one byte for a closing
    // zero.
    std::string name(nameMax + 1, '\0');
    std::string data(dataMax + 1, '\0');
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        // One byte is held back, so a zero always follows whatever data the call writes.
        DWORD dataSize = static_cast<DWORD>(data.size() - 1);
        DWORD type = 0;
        const LSTATUS status = ::RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type,
                                               reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_MORE_DATA) {
            // A value added since the key was measured: measure again, same index.
            name.resize(name.size() * 2 + 256);
            data.resize(data.size() * 2 + 256);
            --index;
            continue;
        }
        // Other errors and non-string values are skipped; the index still moves on to the next
        // value.
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        // The stored string need not end in a zero; what follows its first zero
        // is no part of the name.
        std::string port(data.data(), dataSize);
        // Six stored bytes, COM3 and two zeros, are cut at the first zero to COM3.
        port.resize(port.find('\0') == std::string::npos ? port.size() : port.find('\0'));
        if (!port.empty()) {
            ports.push_back(std::move(port));
        }
    }
    ::RegCloseKey(key);
    return ports;
}

// The names come from the local machine's SERIALCOMM key, named by kSerialCommKey.
std::vector<std::string> SystemPorts() {
    return RegistryPortNames(RegistryRoot::LocalMachine, kSerialCommKey);
}

const char* NoSystemPortsText() {
    return "the registry lists none (HARDWARE\\DEVICEMAP\\SERIALCOMM)";
}

} // namespace led

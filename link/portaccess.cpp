// SPDX-License-Identifier: GPL-3.0-or-later
// The wording of a port check, the same on every platform.
#include "portinfo.h"

#include "porturl.h"

#include <system_error>

namespace led {

std::string PortAccessText(PortAccess access, const std::string& group, int error) {
    switch (access) {
    case PortAccess::Ok:
        return "ok";
    case PortAccess::Absent:
        return "no such device";
    case PortAccess::NotSerial:
        return "not a serial port";
    case PortAccess::Permission:
        if (group.empty()) {
            return "permission denied";
        }
        if (IsSerialPortGroup(group)) {
            return "permission denied: join the group " + group + " (sudo usermod -aG " + group +
                   " $USER), then log in again";
        }
        // Any other group (root, tty, disk, ...) gives far more than this port.
        return "permission denied: the port belongs to the group " + group +
               ", which gives far more than this port; give this user the port with a udev "
               "rule instead (README: Serial ports)";
    case PortAccess::Busy:
        return "busy: in use by another program";
    case PortAccess::Failed:
        break;
    }
    // The system category names errno values on Linux, Win32 errors on Windows.
    return error != 0 ? std::system_category().message(error) : "failed";
}

PortCheck CheckPortUrl(const std::string& name) {
    std::string why;
    if (!ParsePortUrl(name, &why)) {
        return {PortAccess::Failed, 0, {}, why};
    }
    return {PortAccess::Ok, 0, {}, PortAccessText(PortAccess::Ok)};
}

bool IsSerialPortGroup(const std::string& group) {
    // Debian's, Ubuntu's, Fedora's and openSUSE's group of the serial ports, and
    // Arch's: membership gives the serial ports and nothing else.
    return group == "dialout" || group == "uucp";
}

} // namespace led

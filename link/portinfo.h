// SPDX-License-Identifier: GPL-3.0-or-later
// What the system knows of a serial port: its driver and, for a USB adapter, the
// adapter's identity; and whether this user can open it now, or why not.
#pragma once

#include <string>

namespace led {

struct PortInfo {
    std::string path;
    std::string driver;   // kernel driver ("ftdi_sio", "cp210x", "cdc_acm", "serial8250"), or empty
    std::string vendorId; // USB vendor id, 4 hex digits ("0403"), empty for other ports
    std::string productId; // USB product id ("6001")
    std::string vendor;    // vendor name (from the hardware database or the device)
    std::string product;   // product name
    std::string serial;    // USB serial number
};
// Asks udev. Never fails: what cannot be found stays empty (a pseudo-terminal, a
// path that does not exist, no udev).
PortInfo DescribePort(const std::string& path);

enum class PortAccess {
    Ok,         // can be opened now
    Absent,     // no such file, or no device behind the node
    NotSerial,  // exists but is no serial device (a regular file, a folder, /dev/null, a FIFO)
    Permission, // this user may not open it
    Busy,       // another program holds it
    Failed      // any other reason
};
struct PortCheck {
    PortAccess access = PortAccess::Failed;
    int error = 0;     // errno behind it, 0 for Ok
    std::string group; // for Permission: the group that owns the device node ("dialout")
    // One line for a technician, without the path: PortAccessText(access, group, error).
    std::string text;
};
// What can be told of a port without opening it: Absent, NotSerial (no character
// device, or one the kernel does not count as a terminal, such as /dev/null),
// Permission (this user may not read and write it), else Ok. Opening a real port
// raises its modem lines, so the receiver commands look only this far before their
// own open.
PortCheck CheckPortNode(const std::string& path);
// CheckPortNode, then opens the port the way the programmer does (read and write,
// without waiting for a carrier, under the same lock) and closes it again at once;
// the line settings are not touched. Busy shows only here.
PortCheck CheckPortAccess(const std::string& path);
// For a port named by URL (both checks above start with it): Failed with
// ParsePortUrl's reason as the text for a bad one, else Ok; no file and no
// connection is touched (the connect tells the rest).
PortCheck CheckPortUrl(const std::string& name);

// What a failed open of path with this errno means: Absent, NotSerial,
// Permission (with the owning group), Busy or Failed. CheckPortAccess words its
// failures with it, and so does the not-found message of the receiver commands
// for a port that passed the check but then failed to open.
PortCheck ClassifyOpenError(const std::string& path, int error);

// The one wording of an access check, shared with the not-found message of the
// receiver commands: "ok", "no such device", "not a serial port", "permission
// denied: join the group dialout (sudo usermod -aG dialout $USER), then log in
// again" for a group that holds the serial ports only, the udev rule of the
// documentation for any other group (joining root would give far more than the
// port), "permission denied" when the group is not known, "busy: in use by another
// program", or for Failed the system's text for error.
std::string PortAccessText(PortAccess access, const std::string& group = {}, int error = 0);
// True for the groups that distributions give their serial ports to (dialout,
// uucp): the only ones worth joining for a port.
bool IsSerialPortGroup(const std::string& group);
// The name of the group that owns the node (its number when the group has no
// name); empty when the node cannot be examined.
std::string OwningGroup(const std::string& path);

} // namespace led

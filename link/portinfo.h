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
    std::string vendor;    // vendor name (from the device or the hardware database)
    std::string product;   // product name
    std::string serial;    // USB serial number
};
// Never fails: what cannot be found stays empty.
PortInfo DescribePort(const std::string& path);

enum class PortAccess {
    Ok,         // can be opened now
    Absent,     // no such file
    NotSerial,  // exists but is no serial device (a regular file, a folder, /dev/null, a FIFO)
    Permission, // this user may not open it
    Busy,       // another program holds it
    Failed      // any other reason
};
struct PortCheck {
    PortAccess access = PortAccess::Failed;
    int error = 0;     // errno behind it, 0 for Ok
    std::string group; // for Permission: the group that owns the device node ("dialout")
    // One line for a technician, without the path: "ok", "no such device",
    // "not a serial port", "permission denied: join the group dialout (sudo usermod
    // -aG dialout $USER, then log in again)", "busy: in use by another program",
    // or the system's text.
    std::string text;
};
// Opens the port the way the programmer does (read and write, exclusive, without
// waiting for a carrier) and closes it again at once; the line settings are not
// touched.
PortCheck CheckPortAccess(const std::string& path);

} // namespace led

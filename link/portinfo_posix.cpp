// SPDX-License-Identifier: GPL-3.0-or-later
#include "portinfo.h"
#include "porturl.h"

#include <filesystem>

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <libudev.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace led {

namespace {

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

std::string Property(udev_device* device, const char* key) {
    const char* value = device == nullptr ? nullptr : udev_device_get_property_value(device, key);
    return value == nullptr ? std::string() : std::string(value);
}

std::string Attribute(udev_device* device, const char* name) {
    const char* value = device == nullptr ? nullptr : udev_device_get_sysattr_value(device, name);
    return value == nullptr ? std::string() : std::string(value);
}

// The first value that is not empty: udev's rules put the adapter's identity on
// the tty device itself, the hardware database's names on the USB device; the
// USB device's own attributes serve where udev has no database (a container).
std::string FirstOf(std::initializer_list<std::string> values) {
    for (const auto& value : values) {
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

// The driver that serves the port: the nearest ancestor with one. The serial core's
// own bus (serial-base, with its generic "port" and "ctrl" drivers, kernels from
// 6.5) sits between an 8250 port and its real driver and says nothing about it.
std::string DriverOf(udev_device* tty) {
    for (udev_device* d = tty; d != nullptr; d = udev_device_get_parent(d)) {
        const char* subsystem = udev_device_get_subsystem(d);
        if (subsystem != nullptr && std::strcmp(subsystem, "serial-base") == 0) {
            continue;
        }
        if (const char* driver = udev_device_get_driver(d)) {
            return driver;
        }
    }
    return {};
}

std::string GroupName(gid_t gid) {
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 1024);
    group entry{};
    group* found = nullptr;
    int error = 0;
    while ((error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (error == 0 && found != nullptr && found->gr_name != nullptr && *found->gr_name != '\0') {
        return found->gr_name;
    }
    // usermod takes a number as well as a name.
    return std::to_string(gid);
}

PortCheck Checked(PortAccess access, int error, std::string group = {}) {
    PortCheck check;
    check.access = access;
    check.error = error;
    check.group = std::move(group);
    check.text = PortAccessText(access, check.group, error);
    return check;
}

} // namespace

PortCheck ClassifyOpenError(const std::string& path, int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO: // a node with no device behind it (an unplugged or absent port)
    case ENODEV:
        return Checked(PortAccess::Absent, error);
    case ENOTTY: // opened, but no terminal: /dev/null, a regular file
    case EISDIR:
        return Checked(PortAccess::NotSerial, error);
    case EACCES:
    case EPERM:
        return Checked(PortAccess::Permission, error, OwningGroup(path));
    case EBUSY:       // another opener set exclusive mode
    case EWOULDBLOCK: // another ledprog holds the lock
        return Checked(PortAccess::Busy, error);
    default:
        return Checked(PortAccess::Failed, error);
    }
}

PortInfo DescribePort(const std::string& path) {
    PortInfo info;
    info.path = path;
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) {
        return info;
    }
    const std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) {
        return info;
    }
    // By device number, so a link such as /dev/serial/by-id/... finds its device too.
    const std::unique_ptr<udev_device, UdevUnref> tty(
        udev_device_new_from_devnum(context.get(), 'c', node.st_rdev));
    const char* subsystem = tty ? udev_device_get_subsystem(tty.get()) : nullptr;
    if (subsystem == nullptr || std::strcmp(subsystem, "tty") != 0) {
        return info; // a pseudo-terminal has no device in sysfs; /dev/null is no tty
    }
    info.driver = DriverOf(tty.get());
    // Owned by tty, not to be released.
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
    if (usb == nullptr) {
        return info;
    }
    udev_device* device = tty.get();
    info.vendorId = FirstOf({Property(device, "ID_VENDOR_ID"), Property(usb, "ID_VENDOR_ID"),
                             Attribute(usb, "idVendor")});
    info.productId = FirstOf({Property(device, "ID_MODEL_ID"), Property(usb, "ID_MODEL_ID"),
                              Attribute(usb, "idProduct")});
    info.vendor = FirstOf({Property(device, "ID_VENDOR_FROM_DATABASE"),
                           Property(usb, "ID_VENDOR_FROM_DATABASE"), Property(device, "ID_VENDOR"),
                           Property(usb, "ID_VENDOR"), Attribute(usb, "manufacturer")});
    info.product = FirstOf({Property(device, "ID_MODEL_FROM_DATABASE"),
                            Property(usb, "ID_MODEL_FROM_DATABASE"), Property(device, "ID_MODEL"),
                            Property(usb, "ID_MODEL"), Attribute(usb, "product")});
    info.serial = FirstOf({Property(device, "ID_SERIAL_SHORT"), Property(usb, "ID_SERIAL_SHORT"),
                           Attribute(usb, "serial")});
    return info;
}

PortCheck CheckPortNode(const std::string& path) {
    if (IsPortUrl(path)) {
        return CheckPortUrl(path);
    }
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        return ClassifyOpenError(path, errno);
    }
    if (!S_ISCHR(node.st_mode)) {
        return Checked(PortAccess::NotSerial, ENOTTY);
    }
    // The kernel files every terminal under the tty class; /dev/null, /dev/zero and
    // the like are elsewhere. Where sysfs cannot tell, the open will.
    const std::string sys = "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" +
                            std::to_string(minor(node.st_rdev)) + "/subsystem";
    std::error_code ignored;
    const std::filesystem::path subsystem = std::filesystem::read_symlink(sys, ignored);
    if (!subsystem.empty() && subsystem.filename() != "tty") {
        return Checked(PortAccess::NotSerial, ENOTTY);
    }
    if (::access(path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
        return ClassifyOpenError(path, errno);
    }
    return Checked(PortAccess::Ok, 0);
}

PortCheck CheckPortAccess(const std::string& path) {
    if (IsPortUrl(path)) {
        return CheckPortUrl(path);
    }
    if (PortCheck node = CheckPortNode(path); node.access != PortAccess::Ok) {
        return node;
    }
    // As TCommPort::Open opens it; O_NONBLOCK so that a port without carrier cannot hang.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return ClassifyOpenError(path, errno);
    }
    PortCheck check = Checked(PortAccess::Ok, 0);
    if (!::isatty(fd)) {
        check = Checked(PortAccess::NotSerial, ENOTTY);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another ledprog holds it (and root passes the exclusive mode, so this is
        // the only sign for root).
        check = ClassifyOpenError(path, errno);
    }
    // Closing releases the lock; nothing else was changed.
    ::close(fd);
    return check;
}

std::string OwningGroup(const std::string& path) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        return {};
    }
    return GroupName(node.st_gid);
}

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// What Windows knows of a COM port: SetupAPI's name for it and, for a USB adapter,
// its vendor and product ids. Windows has no permissions on COM ports; a port in
// use by another program refuses a second open.
#include "portinfo.h"
#include "porturl.h"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace led {

namespace {

PortCheck Checked(PortAccess access, int error) {
    PortCheck check;
    check.access = access;
    check.error = error;
    check.text = PortAccessText(access, {}, error);
    return check;
}

// "COM3" from "COM3" or "\\.\COM3".
std::string BareName(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0) {
        return path.substr(4);
    }
    return path;
}

std::string DevicePath(const std::string& path) {
    if (path.rfind("\\\\", 0) == 0) {
        return path;
    }
    return "\\\\.\\" + path;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<BYTE> buffer(size + 2, 0);
    if (!::SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type, buffer.data(), size,
                                             nullptr)) {
        return {};
    }
    // A multi-string (the hardware ids) yields its first string, which is the
    // most specific one.
    return std::string(reinterpret_cast<const char*>(buffer.data()));
}

// The port name a Ports-class device was given ("PortName" of its device key).
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    char value[256] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const LSTATUS status =
        ::RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

// The four hex digits after "VID_" (or "PID_") in a hardware id such as
// "USB\VID_0403&PID_6001&REV_0600"; empty when absent.
std::string IdAfter(const std::string& hardwareId, const char* tag) {
    std::string upper = hardwareId;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto at = upper.find(tag);
    if (at == std::string::npos || at + 4 + 4 > upper.size()) {
        return {};
    }
    std::string id = upper.substr(at + 4, 4);
    if (!std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return {};
    }
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

} // namespace

PortCheck ClassifyOpenError(const std::string& /*path*/, int error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
        return Checked(PortAccess::Absent, error);
    case ERROR_ACCESS_DENIED: // what a COM port held by another program answers
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return Checked(PortAccess::Busy, error);
    case ERROR_INVALID_FUNCTION: // opened, but no communication device
    case ERROR_NOT_SUPPORTED:
        return Checked(PortAccess::NotSerial, error);
    default:
        return Checked(PortAccess::Failed, error);
    }
}

PortInfo DescribePort(const std::string& path) {
    PortInfo info;
    info.path = path;
    const std::string name = BareName(path);
    const HDEVINFO set =
        ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return info;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        if (!SameName(PortNameOf(set, device), name)) {
            continue;
        }
        info.driver = Property(set, device, SPDRP_SERVICE);
        info.vendor = Property(set, device, SPDRP_MFG);
        info.product = Property(set, device, SPDRP_FRIENDLYNAME);
        if (info.product.empty()) {
            info.product = Property(set, device, SPDRP_DEVICEDESC);
        }
        const std::string hardwareId = Property(set, device, SPDRP_HARDWAREID);
        info.vendorId = IdAfter(hardwareId, "VID_");
        info.productId = IdAfter(hardwareId, "PID_");
        break;
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return info;
}

PortCheck CheckPortNode(const std::string& path) {
    if (IsPortUrl(path)) {
        return CheckPortUrl(path);
    }
    // A COM name exists as a DOS device while its port is there; the look needs no
    // open (an open would pulse the modem lines).
    char target[1024];
    if (::QueryDosDeviceA(BareName(path).c_str(), target, sizeof target) == 0) {
        const int error = static_cast<int>(::GetLastError());
        // A long target list is still a device.
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            return ClassifyOpenError(path, error);
        }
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
    // As TCommPort::Open opens it: another program's hold shows as a refusal.
    const HANDLE handle = ::CreateFileA(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ClassifyOpenError(path, static_cast<int>(::GetLastError()));
    }
    PortCheck check = Checked(PortAccess::Ok, 0);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetFileType(handle) != FILE_TYPE_CHAR || !::GetCommState(handle, &dcb)) {
        check = Checked(PortAccess::NotSerial, ERROR_INVALID_FUNCTION);
    }
    ::CloseHandle(handle);
    return check;
}

std::string OwningGroup(const std::string& /*path*/) {
    return {}; // no groups guard a COM port
}

} // namespace led

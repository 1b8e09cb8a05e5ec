// SPDX-License-Identifier: GPL-3.0-or-later
// What the serial port does the same way on every platform; the device calls are
// in commport_posix.cpp and commport_win32.cpp.
#include "commport.h"

#include <system_error>

namespace led {

namespace {

// The system category names errno values on Linux, Win32 errors on Windows.
std::string ErrorText(std::uint8_t code, int systemError) {
    std::string text = "Serial port error " + std::to_string(code);
    if (systemError != 0) {
        text += ": ";
        text += std::system_category().message(systemError);
    }
    return text;
}

} // namespace

ECommError::ECommError(std::uint8_t code, int systemError)
    : code_(code), systemError_(systemError), text_(ErrorText(code, systemError)) {}

void TCommPort::SetBaudRate(int baud) {
    if (IsOpen()) {
        if (const int error = ApplySettings(fd_, baud); error != 0) {
            // Put the device back on the rate it had; the stored rate is unchanged.
            ApplySettings(fd_, baud_);
            throw ECommError(comm::kSetBaudRate, error);
        }
    }
    baud_ = baud;
}

void TCommPort::SetPortName(const std::string& name) {
    if (IsOpen()) {
        throw ECommError(comm::kNameWhileOpen, 0);
    }
    portName_ = name;
}

void TCommPort::Reopen(int baud, const std::string& name) {
    Close();
    SetBaudRate(baud);
    SetPortName(name);
    Open();
}

void TCommPort::RequireOpen() const {
    if (!IsOpen()) {
        throw ECommError(comm::kNotOpen, 0);
    }
}

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// What the serial port does the same way on every platform; the device calls are
// in commport_posix.cpp and commport_win32.cpp.
#include "commport.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace led {

namespace {

// The system category names errno values on Linux, Win32 errors on Windows.
std::string ErrorText(std::uint8_t code, int systemError, const std::string& detail) {
    std::string text = "Serial port error " + std::to_string(code);
    if (!detail.empty()) {
        text += ": " + detail;
    } else if (systemError != 0) {
        text += ": ";
        text += std::system_category().message(systemError);
    }
    return text;
}

} // namespace

ECommError::ECommError(std::uint8_t code, int systemError)
    : ECommError(code, systemError, std::string()) {}

ECommError::ECommError(std::uint8_t code, int systemError, std::string detail)
    : code_(code), systemError_(systemError), detail_(std::move(detail)),
      text_(ErrorText(code, systemError, detail_)) {}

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

int TCommPort::OutputQueued() noexcept {
    if (!IsOpen()) {
        return 0;
    }
    if (outputProbe_) {
        try {
            return std::max(0, outputProbe_());
        } catch (...) {
            return 0;
        }
    }
    return std::max(0, SystemOutputQueued());
}

bool TCommPort::DrainOutput() noexcept {
    using Clock = std::chrono::steady_clock;
    // The driver cannot be asked to wait with a time-out, so its queue is watched:
    // at 19200 baud a byte leaves every half millisecond.
    constexpr auto kLook = std::chrono::milliseconds(2);
    const int queued = OutputQueued();
    if (queued == 0) {
        return true;
    }
    const auto deadline = Clock::now() + writeBound_.perByte * queued + writeBound_.closeExtra;
    while (OutputQueued() > 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLook);
    }
    return true;
}

void TCommPort::RequireOpen() const {
    if (!IsOpen()) {
        throw ECommError(comm::kNotOpen, 0);
    }
}

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port on Windows: a COM port through the Win32 communication calls.
#include "commport.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>

namespace led {

namespace {

// The driver's queue sizes.
constexpr DWORD kInputQueue = 32768;
constexpr DWORD kOutputQueue = 9216;
// How often WaitReadable looks at the receive queue: a COM port has no poll.
constexpr auto kQueuePoll = std::chrono::milliseconds(1);

// A HANDLE has 32 significant bits on 64-bit Windows (so that 32-bit programs can
// share them): it is kept in an int and sign-extended back.
HANDLE AsHandle(int handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

int AsInt(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

int LastError() {
    return static_cast<int>(::GetLastError());
}

// "COM3" is opened as "\\.\COM3" (the only form that reaches COM10 and above); a
// name that already is a device path stays as it is.
std::string DevicePath(const std::string& name) {
    if (name.rfind("\\\\", 0) == 0) {
        return name;
    }
    return "\\\\.\\" + name;
}

// Every field of the device-control block except the ones the device keeps
// (binary mode, parity checking, the XON, XOFF and error characters).
void FillBlock(DCB& dcb, int baud) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.fDummy2 = 0;
    dcb.wReserved = 0;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    dcb.wReserved1 = 0;
}

// SetCommState can accept a block that the driver then only partly applies; read
// it back to be sure the line runs as asked. The modem lines are left out: a port
// without them (Wine on a pseudo-terminal) reports DTR and RTS on whatever was
// set, as Linux tolerates a pseudo-terminal's refusal of the modem-line calls.
bool Took(HANDLE handle, int baud) {
    DCB back{};
    back.DCBlength = sizeof(DCB);
    if (!::GetCommState(handle, &back)) {
        return false;
    }
    return back.BaudRate == static_cast<DWORD>(baud) && back.ByteSize == 8 &&
           back.Parity == NOPARITY && back.StopBits == ONESTOPBIT && !back.fOutxCtsFlow &&
           !back.fOutxDsrFlow && !back.fOutX && !back.fInX;
}

} // namespace

const char* const TCommPort::kDefaultPortName = "COM1";

// What the device had before Open: its line settings and time-outs.
struct TCommPort::SavedSettings {
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
};

// Here, where the saved settings are a complete type.
TCommPort::TCommPort() = default;

ECommError::ECommError(std::uint8_t code) : ECommError(code, LastError()) {}

TCommPort::~TCommPort() {
    if (fd_ != AsInt(INVALID_HANDLE_VALUE)) {
        Release();
        ::CloseHandle(AsHandle(fd_));
    }
}

void TCommPort::Release() noexcept {
    // The tail of the last frame leaves at the settings it was written with. What a
    // stalled driver still holds is dropped.
    if (!DrainOutput()) {
        ::PurgeComm(AsHandle(fd_), PURGE_TXABORT | PURGE_TXCLEAR);
    }
    // A port that has gone away cannot take them back; nothing is lost then. DTR
    // stays low through Close, as on Linux: the settings saved at Open usually
    // enable it, which would raise it until the handle is closed.
    if (saved_) {
        DCB dcb = saved_->dcb;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        ::SetCommState(AsHandle(fd_), &dcb);
        ::SetCommTimeouts(AsHandle(fd_), &saved_->timeouts);
    }
}

int TCommPort::ApplySettings(int fd, int baud) {
    const HANDLE handle = AsHandle(fd);
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!::GetCommState(handle, &dcb)) {
        return LastError();
    }
    FillBlock(dcb, baud);
    if (!::SetCommState(handle, &dcb)) {
        return LastError();
    }
    if (!Took(handle, baud)) {
        return ERROR_INVALID_PARAMETER;
    }
    return 0;
}

void TCommPort::Open() {
    if (IsOpen()) {
        return;
    }
    // Windows opens a COM port for one program at a time by itself: a second
    // opener is refused with ERROR_ACCESS_DENIED.
    const HANDLE handle = ::CreateFileA(DevicePath(portName_).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw ECommError(comm::kOpen);
    }
    auto fail = [handle](std::uint8_t code, int error) {
        ::CloseHandle(handle);
        throw ECommError(code, error);
    };
    // A file or another device opened by mistake has no communication state.
    if (::GetFileType(handle) != FILE_TYPE_CHAR) {
        fail(comm::kOpen, ERROR_INVALID_FUNCTION);
    }
    DCB current{};
    current.DCBlength = sizeof(DCB);
    if (!::GetCommState(handle, &current)) {
        fail(comm::kGetSettings, LastError());
    }
    auto saved = std::make_unique<SavedSettings>();
    saved->dcb = current;
    if (!::GetCommTimeouts(handle, &saved->timeouts)) {
        fail(comm::kGetSettings, LastError());
    }
    if (const int error = ApplySettings(AsInt(handle), baud_); error != 0) {
        fail(comm::kSetSettings, error);
    }
    // Reads return at once with what is queued, so ReadByte never waits; a write
    // may take as long as its bytes need on the line, and a good deal more, before
    // it counts as failed.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    // A write never waits for a peer (no flow control), so only a dead driver makes
    // one take longer than the write bound: then it fails instead of hanging.
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(writeBound_.perByte.count());
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(writeBound_.extra.count());
    if (!::SetCommTimeouts(handle, &timeouts)) {
        fail(comm::kSetSettings, LastError());
    }
    if (!::SetupComm(handle, kInputQueue, kOutputQueue)) {
        fail(comm::kQueueSizes, LastError());
    }
    // Whatever the receiver sent while the port was closed is not for us.
    if (!::PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR)) {
        fail(comm::kPurge, LastError());
    }
    fd_ = AsInt(handle);
    saved_ = std::move(saved);
    next_ = end_ = 0;
}

void TCommPort::Close() {
    if (!IsOpen()) {
        return;
    }
    Release();
    const HANDLE handle = AsHandle(fd_);
    // The handle is gone whether or not CloseHandle reports an error, so the port
    // counts as closed either way; the error is still raised.
    fd_ = AsInt(INVALID_HANDLE_VALUE);
    next_ = end_ = 0;
    if (!::CloseHandle(handle)) {
        throw ECommError(comm::kClose);
    }
}

void TCommPort::Write(const std::uint8_t* data, std::size_t count) {
    RequireOpen();
    if (data == nullptr || count == 0) {
        return;
    }
    std::size_t done = 0;
    while (done < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(AsHandle(fd_), data + done, chunk, &written, nullptr)) {
            throw ECommError(comm::kWrite);
        }
        // Less than asked: the write time-out ran out, which is a failure, never a
        // frame sent in part without a word (nor a fresh time-out for the rest, which
        // would let a trickling adapter hold the program far past the bound).
        if (written < chunk) {
            throw ECommError(comm::kWrite, ERROR_TIMEOUT);
        }
        done += written;
    }
}

std::uint8_t TCommPort::ReadByte() {
    RequireOpen();
    if (next_ == end_) {
        // The read time-outs make ReadFile return at once with what is queued.
        DWORD n = 0;
        if (!::ReadFile(AsHandle(fd_), received_.data(), static_cast<DWORD>(received_.size()), &n,
                        nullptr)) {
            throw ECommError(comm::kRead);
        }
        if (n == 0) {
            // Nothing although bytes were reported waiting: the device has gone
            // away (a pulled USB adapter). That is a failure, never a byte.
            throw ECommError(comm::kRead, ERROR_DEVICE_NOT_CONNECTED);
        }
        next_ = 0;
        end_ = n;
    }
    return received_[next_++];
}

int TCommPort::BytesWaiting() {
    RequireOpen();
    if (next_ != end_) {
        return static_cast<int>(end_ - next_);
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(AsHandle(fd_), &errors, &status)) {
        throw ECommError(comm::kQueueState);
    }
    return static_cast<int>(status.cbInQue);
}

void TCommPort::WaitReadable(std::chrono::milliseconds timeout,
                             std::chrono::milliseconds gather) const {
    if (IsOpen() && next_ != end_) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (gather.count() > 0) {
        std::this_thread::sleep_for(std::min(gather, timeout));
    }
    // A synchronous COM port cannot be waited on with a time-out: look at the
    // queue until a byte is there or the time is up. A failing port waits the
    // whole time, as a plain sleep would.
    while (IsOpen() && std::chrono::steady_clock::now() < deadline) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(AsHandle(fd_), &errors, &status)) {
            break;
        }
        if (status.cbInQue > 0) {
            return;
        }
        std::this_thread::sleep_for(kQueuePoll);
    }
    std::this_thread::sleep_until(deadline);
}

int TCommPort::SystemOutputQueued() const noexcept {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(AsHandle(fd_), &errors, &status)) {
        return 0;
    }
    return static_cast<int>(status.cbOutQue);
}

void TCommPort::Purge() {
    RequireOpen();
    next_ = end_ = 0;
    if (!::PurgeComm(AsHandle(fd_), PURGE_RXCLEAR)) {
        throw ECommError(comm::kPurge);
    }
    if (!::PurgeComm(AsHandle(fd_), PURGE_TXCLEAR)) {
        throw ECommError(comm::kPurge);
    }
}

} // namespace led

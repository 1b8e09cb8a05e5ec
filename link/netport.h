// SPDX-License-Identifier: GPL-3.0-or-later
// A receiver behind a terminal server, as a serial port: "rfc2217://HOST:PORT"
// (telnet with the COM-port control option: the line is set once, at the open,
// as the serial ports set it) or "socket://HOST:PORT" (raw bytes: the line is the
// server's). The link and the device above it cannot tell it from a local port.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commport.h"
#include "netsocket.h"
#include "porturl.h"
#include "telnet.h"

namespace led {

class NetPort final : public SerialPort {
  public:
    struct Timing {
        // Each address of the server's name may take this long to connect.
        std::chrono::milliseconds connect{5000};
        // The telnet options and the line settings must be agreed within this.
        std::chrono::milliseconds negotiate{5000};
        // The extra wait for the first byte of an answer: a round trip across a slow
        // network and the server's own time, on top of the local line's.
        std::chrono::milliseconds answerAllowance{2000};
        // As the serial port's write bound: a write may take its bytes at perByte
        // each plus extra; Close lets the unacknowledged bytes closeExtra.
        std::chrono::milliseconds perByte{2};
        std::chrono::milliseconds extra{5000};
        std::chrono::milliseconds closeExtra{500};
    };

    NetPort() = default;
    ~NetPort() override;

    void SetTiming(Timing timing) noexcept { timing_ = timing; }

    // Connects to the URL's server (and for rfc2217:// sets its line: `baud`, 8N1,
    // no flow control, RTS on, DTR off, both buffers purged), after closing any earlier connection.
    // A bad URL, a server that cannot be reached or refuses the line raises kOpen with the reason.
    void Reopen(int baud, const std::string& name) override;
    void Close() override;
    void Write(const std::uint8_t* data, std::size_t count) override;
    // A connection closed by the server raises kRead once the bytes before it are read.
    std::uint8_t ReadByte() override;
    int BytesWaiting() override;
    // Drops what has arrived; no request goes to the server.
    void Purge() override;
    void WaitReadable(std::chrono::milliseconds timeout,
                      std::chrono::milliseconds gather = {}) const override;
    // The bytes the server has not yet acknowledged (Linux); 0 elsewhere.
    int OutputQueued() noexcept override;
    std::chrono::milliseconds AnswerAllowance() const noexcept override {
        return timing_.answerAllowance;
    }
    int PollHandle() const noexcept override { return static_cast<int>(socket_.Handle()); }
    bool IsOpen() const noexcept override { return socket_.IsOpen(); }
    const std::string& PortName() const noexcept override { return name_; }

  private:
    void RequireOpen() const;
    void Negotiate(int baud);
    // Takes what has arrived, without waiting; false once the server has closed.
    // Const for WaitReadable, which must look at what arrived to tell telnet
    // chatter from data: the bytes taken are the port's state, not its settings.
    bool Take() const;
    void Send(const std::vector<std::uint8_t>& bytes) const;
    std::chrono::milliseconds Bound(std::size_t count) const;

    Timing timing_;
    mutable NetSocket socket_;
    std::string name_;
    std::string server_;
    bool telnet_ = false;
    mutable bool closed_ = false;
    std::unique_ptr<telnet::ComPortClient> session_;
    mutable std::vector<std::uint8_t> received_;
    mutable std::size_t next_ = 0;
};

// The link's own port: a device path opens the serial port, a URL the network port.
class AnyPort final : public SerialPort {
  public:
    TCommPort& Serial() noexcept { return serial_; }
    NetPort& Network() noexcept { return network_; }

    void Reopen(int baud, const std::string& name) override;
    void Close() override { active_->Close(); }
    void Write(const std::uint8_t* data, std::size_t count) override {
        active_->Write(data, count);
    }
    std::uint8_t ReadByte() override { return active_->ReadByte(); }
    int BytesWaiting() override { return active_->BytesWaiting(); }
    void Purge() override { active_->Purge(); }
    void WaitReadable(std::chrono::milliseconds timeout,
                      std::chrono::milliseconds gather = {}) const override {
        active_->WaitReadable(timeout, gather);
    }
    int OutputQueued() noexcept override { return active_->OutputQueued(); }
    std::chrono::milliseconds AnswerAllowance() const noexcept override {
        return active_->AnswerAllowance();
    }
    int PollHandle() const noexcept override { return active_->PollHandle(); }
    bool IsOpen() const noexcept override { return active_->IsOpen(); }
    const std::string& PortName() const noexcept override { return active_->PortName(); }

  private:
    TCommPort serial_;
    NetPort network_;
    SerialPort* active_ = &serial_;
};

} // namespace led

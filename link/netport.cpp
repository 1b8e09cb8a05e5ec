// SPDX-License-Identifier: GPL-3.0-or-later
#include "netport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "netaccount.h"

namespace led {

NetPort::~NetPort() {
    socket_.Close(std::chrono::milliseconds(0));
}

std::chrono::milliseconds NetPort::Bound(std::size_t count) const {
    return timing_.perByte * static_cast<long long>(count) + timing_.extra;
}

void NetPort::Reopen(int baud, const std::string& name) {
    Close();
    name_ = name;
    std::string why;
    const auto url = ParsePortUrl(name, &why);
    if (!url) {
        throw ECommError(comm::kOpen, 0, why);
    }
    server_ = ServerName(*url);
    telnet_ = url->scheme == RemoteScheme::Rfc2217;
    socket_.Connect(url->host, url->service, server_, timing_.connect);
    closed_ = false;
    received_.clear();
    next_ = 0;
    if (telnet_) {
        try {
            Negotiate(baud);
        } catch (...) {
            socket_.Close(std::chrono::milliseconds(0));
            throw;
        }
    }
}

void NetPort::Negotiate(int baud) {
    session_ = std::make_unique<telnet::ComPortClient>(static_cast<std::uint32_t>(baud));
    Send(session_->Start());
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timing_.negotiate;
    std::array<std::uint8_t, 512> chunk{};
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> reply;
    using State = telnet::ComPortClient::State;
    while (session_->GetState() == State::Negotiating || session_->GetState() == State::Setting) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !socket_.WaitReadable(left)) {
            if (Clock::now() < deadline) {
                continue; // woken early: look again
            }
            throw ECommError(comm::kOpen, ETIMEDOUT,
                             "the server " + server_ + " did not answer in " +
                                 net::SecondsText(timing_.negotiate) + " (waiting for " +
                                 session_->Awaited() + ")");
        }
        const long n = socket_.Receive(chunk.data(), chunk.size());
        if (n < 0) {
            throw ECommError(comm::kOpen, 0, net::ClosedFailure(server_));
        }
        reply.clear();
        session_->Receive(std::span(chunk.data(), static_cast<std::size_t>(n)), data, reply);
        if (!reply.empty()) {
            Send(reply);
        }
    }
    if (session_->GetState() == State::Failed) {
        throw ECommError(comm::kOpen, 0, session_->Failure());
    }
    // Whatever came with the last answers was on the line before the purge.
    received_.clear();
    next_ = 0;
}

void NetPort::Close() {
    socket_.Close(timing_.closeExtra + timing_.perByte * socket_.Unacknowledged());
    session_.reset();
    received_.clear();
    next_ = 0;
}

void NetPort::RequireOpen() const {
    if (!IsOpen()) {
        throw ECommError(comm::kNotOpen, 0);
    }
}

void NetPort::Send(const std::vector<std::uint8_t>& bytes) const {
    socket_.Send(bytes.data(), bytes.size(), Bound(bytes.size()));
}

void NetPort::Write(const std::uint8_t* data, std::size_t count) {
    RequireOpen();
    if (data == nullptr || count == 0) {
        return;
    }
    if (telnet_) {
        const auto escaped = telnet::Escape(std::span(data, count));
        socket_.Send(escaped.data(), escaped.size(), Bound(count));
    } else {
        socket_.Send(data, count, Bound(count));
    }
}

bool NetPort::Take() const {
    if (session_ && session_->GetState() == telnet::ComPortClient::State::Failed) {
        throw ECommError(comm::kRead, 0, session_->Failure());
    }
    if (next_ == received_.size()) {
        received_.clear();
        next_ = 0;
    }
    std::array<std::uint8_t, 4096> chunk{};
    std::vector<std::uint8_t> reply;
    // A server that never stops sending is read in bounded helpings: the link
    // decides when enough is enough.
    constexpr std::size_t kHelping = 64 * 1024;
    // Telnet commands are no data: the helping counts what was read, so that a flood
    // of them is read in helpings too.
    for (std::size_t read = 0;
         !closed_ && read < kHelping && received_.size() - next_ < kHelping;) {
        const long n = socket_.Receive(chunk.data(), chunk.size());
        if (n == 0) {
            break;
        }
        if (n < 0) {
            closed_ = true;
            break;
        }
        read += static_cast<std::size_t>(n);
        const std::span bytes(chunk.data(), static_cast<std::size_t>(n));
        if (!telnet_) {
            received_.insert(received_.end(), bytes.begin(), bytes.end());
            continue;
        }
        reply.clear();
        session_->Receive(bytes, received_, reply);
        if (!reply.empty()) {
            Send(reply);
        }
        if (session_->GetState() == telnet::ComPortClient::State::Failed) {
            throw ECommError(comm::kRead, 0, session_->Failure());
        }
    }
    return !closed_;
}

int NetPort::BytesWaiting() {
    RequireOpen();
    if (next_ == received_.size()) {
        Take();
        if (next_ == received_.size() && closed_) {
            throw ECommError(comm::kRead, 0, net::ClosedFailure(server_));
        }
    }
    return static_cast<int>(received_.size() - next_);
}

std::uint8_t NetPort::ReadByte() {
    if (BytesWaiting() == 0) {
        // As the serial port: nothing although a byte was reported waiting.
        throw ECommError(comm::kRead, EIO, net::ClosedFailure(server_));
    }
    return received_[next_++];
}

void NetPort::Purge() {
    RequireOpen();
    received_.clear();
    next_ = 0;
    try {
        Take();
    } catch (const ECommError&) {
        // The next read tells it; a purge only drops.
    }
    received_.clear();
    next_ = 0;
}

void NetPort::WaitReadable(std::chrono::milliseconds timeout,
                           std::chrono::milliseconds gather) const {
    if (IsOpen() && next_ != received_.size()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (gather.count() > 0) {
        std::this_thread::sleep_for(std::min(gather, timeout));
    }
    // The whole time unless data arrives: telnet commands (a NOP, a line-state
    // notice) wake the socket but bring nothing to read, and a wait they ended early
    // would shorten the answer's time-out.
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !socket_.WaitReadable(left) || !IsOpen() || !telnet_) {
            return;
        }
        try {
            if (!Take() || next_ != received_.size()) {
                return; // data, or the server closed: the next read tells it
            }
        } catch (const ECommError&) {
            return; // the session failed: the next read tells it
        }
    }
}

int NetPort::OutputQueued() noexcept {
    return IsOpen() ? socket_.Unacknowledged() : 0;
}

void AnyPort::Reopen(int baud, const std::string& name) {
    active_->Close();
    active_ = IsPortUrl(name) ? static_cast<SerialPort*>(&network_) : &serial_;
    active_->Reopen(baud, name);
}

} // namespace led

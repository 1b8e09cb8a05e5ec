// SPDX-License-Identifier: GPL-3.0-or-later
// A serial port without a device: every request the link writes releases the next
// answer of a script into the receive queue, so a fuzz target can put any bytes
// where the receiver's answers would be. A script of answers is the fuzz input
// after its first byte: each answer a 2-byte header (little endian; bits 0 to 14
// the length, bit 15 "the line hangs up after these bytes") and its bytes.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commport.h"
#include "device.h"
#include "image.h"

namespace led::fuzz {

// Stops the run with a message: a broken promise of the code under test.
inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

class ScriptedPort final : public SerialPort {
  public:
    // The answer to one request, from the request as written (end byte included).
    using Answerer = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

    explicit ScriptedPort(std::span<const std::uint8_t> script) : script_(script) {}
    // Answers from a function instead of a script (the seed maker's receiver).
    explicit ScriptedPort(Answerer answerer) : answerer_(std::move(answerer)) {}

    void Reopen(int, const std::string& name) override {
        name_ = name;
        open_ = true;
        queue_.clear();
    }
    void Close() override { open_ = false; }
    void Write(const std::uint8_t* data, std::size_t count) override {
        RequireOpen();
        if (hungUp_) {
            throw ECommError(comm::kWrite, EIO);
        }
        const std::span<const std::uint8_t> wire(data, count);
        written_.emplace_back(wire.begin(), wire.end());
        if (answerer_) {
            const auto answer = answerer_(wire);
            queue_.insert(queue_.end(), answer.begin(), answer.end());
            return;
        }
        if (script_.size() < 2) {
            return; // the script is over: silence from now on
        }
        const unsigned header = script_[0] | unsigned{script_[1]} << 8;
        const std::size_t length = std::min<std::size_t>(header & 0x7FFF, script_.size() - 2);
        queue_.insert(queue_.end(), script_.begin() + 2, script_.begin() + 2 + length);
        hangUpWhenEmpty_ = (header & 0x8000) != 0;
        script_ = script_.subspan(2 + length);
    }
    std::uint8_t ReadByte() override {
        RequireOpen();
        if (queue_.empty()) {
            throw ECommError(comm::kRead, EIO);
        }
        const std::uint8_t byte = queue_.front();
        queue_.pop_front();
        if (queue_.empty() && hangUpWhenEmpty_) {
            hungUp_ = true;
        }
        return byte;
    }
    int BytesWaiting() override {
        RequireOpen();
        if (hungUp_) {
            throw ECommError(comm::kQueueState, EIO);
        }
        return static_cast<int>(queue_.size());
    }
    void Purge() override {
        RequireOpen();
        if (hungUp_) {
            throw ECommError(comm::kPurge, EIO);
        }
        queue_.clear();
    }
    void WaitReadable(std::chrono::milliseconds, std::chrono::milliseconds) const override {}
    bool IsOpen() const noexcept override { return open_; }
    const std::string& PortName() const noexcept override { return name_; }

    // Every request as written, end byte included.
    const std::vector<std::vector<std::uint8_t>>& Written() const { return written_; }

  private:
    void RequireOpen() const {
        if (!open_) {
            throw ECommError(comm::kNotOpen, 0);
        }
    }

    std::span<const std::uint8_t> script_;
    Answerer answerer_;
    std::deque<std::uint8_t> queue_;
    std::vector<std::vector<std::uint8_t>> written_;
    std::string name_ = "/dev/fuzz";
    bool open_ = false;
    bool hangUpWhenEmpty_ = false;
    bool hungUp_ = false;
};

// The image the window holds when a fuzzed command starts: the start image,
// stamped, then changed (so its stamp is stale, as after edits).
inline Image WindowImage() {
    Image image = StartImage();
    StampImage(image);
    image[0x20] ^= 0x44;
    return image;
}

// Points a device at the scripted port: the only port listed, taken as it is, and
// no waiting (the script answers at once or never).
inline void UseScriptedPort(Device& device, ScriptedPort& port) {
    device.GetLink().UsePort(port);
    device.SetPortLister([] { return std::vector<std::string>{"/dev/fuzz"}; });
    device.SetPortChecker([](const std::string&) {
        PortCheck ok;
        ok.access = PortAccess::Ok;
        return ok;
    });
    device.SetSleep([](std::chrono::milliseconds) {});
}

// Appends one answer to a script.
inline void AppendAnswer(std::vector<std::uint8_t>& script, std::span<const std::uint8_t> bytes,
                         bool hangUp = false) {
    const std::size_t length = std::min<std::size_t>(bytes.size(), 0x7FFF);
    const unsigned header = static_cast<unsigned>(length) | (hangUp ? 0x8000u : 0u);
    script.push_back(static_cast<std::uint8_t>(header & 0xFF));
    script.push_back(static_cast<std::uint8_t>(header >> 8));
    script.insert(script.end(), bytes.begin(), bytes.begin() + static_cast<long>(length));
}

} // namespace led::fuzz

// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a Receiver on a pseudo-terminal: the slave's path is the serial port the
// programmer opens. Runs in a thread of its own (tests) or on the caller's (program).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "receiver.h"

namespace led::sim {

struct ServeOptions {
    // Both directions at this line rate (10 bits a byte): a request is answered only
    // after its own time on the line, and an answer leaves no faster than the line.
    std::optional<int> pacedBaud;
    // Saved after every change of memory.
    std::optional<std::filesystem::path> memoryFile;
};

class Emulator {
  public:
    // Opens the pseudo-terminal; throws std::system_error when it cannot.
    explicit Emulator(Receiver receiver, ServeOptions options = {});
    // Stops serving and closes the pseudo-terminal.
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // The port to open, such as /dev/pts/3.
    const std::string& PortPath() const noexcept { return portPath_; }

    // Serves on a thread of its own until Stop().
    void Start();
    // Serves on the calling thread until Stop() or a hang-up.
    void Serve();
    // Safe from any thread and from a signal handler.
    void Stop() noexcept;
    // True once the line was hung up (a fault); the emulator then serves no more.
    bool HungUp() const noexcept { return hungUp_; }
    // The last failure to save the memory file, empty when none.
    std::string SaveError() const;
    // Bytes the programmer put on the line, and bytes the receiver answered with.
    std::uint64_t BytesIn() const noexcept { return bytesIn_; }
    std::uint64_t BytesOut() const noexcept { return bytesOut_; }

    // Runs f(Receiver&) while the serving thread keeps off the receiver.
    template <class F> auto WithReceiver(F&& f) {
        std::lock_guard lock(mutex_);
        return f(receiver_);
    }

  private:
    void HangUp();

    Receiver receiver_;
    ServeOptions options_;
    mutable std::mutex mutex_;
    std::string saveError_;
    int master_ = -1;
    int slave_ = -1; // kept open so the line stays up between the programmer's opens
    int stopFd_ = -1;
    std::string portPath_;
    std::thread thread_;
    std::atomic<bool> hungUp_{false};
    std::atomic<std::uint64_t> bytesIn_{0};
    std::atomic<std::uint64_t> bytesOut_{0};
};

} // namespace led::sim

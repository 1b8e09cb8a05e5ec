// SPDX-License-Identifier: GPL-3.0-or-later
// A record of every frame the link puts on the line and every answer it takes off
// it, for a technician or a script to read back: one line per frame, with the time,
// the port, the direction and the bytes in hexadecimal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace led {

enum class TraceDirection { Sent, Received };

// What the link tells of the bytes on the line. Sent: one whole request frame as
// written (escaped, end byte included); `complete` is false when the port failed
// while writing it. Received: the bytes of one answer as they came (an
// acknowledgement, or a reply frame with its end byte and any early end bytes that
// were dropped); `complete` is false when the answer stopped short (a time-out, an
// overlong reply, a failing port).
// The link calls it on its own thread, in the middle of an exchange: a sink must
// be quick and must not throw.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    virtual void Frame(const std::string& port, TraceDirection direction,
                       std::span<const std::uint8_t> bytes, bool complete) = 0;
};

// One trace line:
//   2026-12-12T17:41:16.123456Z /dev/ttyUSB0 > 02 81 0A 00 ... 03
//   2026-12-12T17:41:16.131002Z /dev/ttyUSB0 < 00 06 00 00
//   2026-12-12T17:41:21.300117Z /dev/ttyUSB0 < 02 81 (incomplete)
// The time is UTC to the microsecond; ">" is sent, "<" received; an answer with no
// bytes at all has none after the "<". The port may hold spaces but no line break.
struct TraceLine {
    std::chrono::system_clock::time_point time;
    std::string port;
    TraceDirection direction = TraceDirection::Sent;
    std::vector<std::uint8_t> bytes;
    bool complete = true;
    bool operator==(const TraceLine&) const = default;
};
// Without a line break; the time is cut to whole microseconds.
std::string FormatTraceLine(const TraceLine& line);
// The exact inverse of FormatTraceLine (the text without its line break); nothing
// when the text is not a trace line.
std::optional<TraceLine> ParseTraceLine(std::string_view text);

// Appends trace lines to a file; safe to share between links on several threads.
// Each line reaches the file in one write of its own, so a trace survives a crash
// up to its last frame and lines of several writers never mix.
class TraceFile : public TraceSink {
  public:
    // Creates the file when it does not exist. Throws std::system_error naming the
    // path when it cannot be opened for appending.
    explicit TraceFile(const std::string& path);
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Stamps the line with the present time. A failing write is dropped: the trace
    // must never stop an exchange (WriteError tells of it afterwards).
    void Frame(const std::string& port, TraceDirection direction,
               std::span<const std::uint8_t> bytes, bool complete) override;
    // The system's error of the first write that failed (a full disk), 0 when none did.
    int WriteError() const noexcept { return writeError_; }

  private:
    // Writes the whole text with the platform's call; 0, or the system's error.
    int WriteText(const std::string& text);

    std::mutex mutex_;
    int fd_ = -1;
    std::atomic<int> writeError_{0};
};

} // namespace led

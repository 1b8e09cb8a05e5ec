// SPDX-License-Identifier: GPL-3.0-or-later
// The link to the receiver: sends requests, waits for acknowledgements and reply
// frames, and keeps the state every device operation shares (sequence counter,
// link-error flag, quiet flag). The window and the companion each own one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commport.h"
#include "feedback.h"
#include "frame.h"
#include "image.h"
#include "netport.h"
#include "trace.h"

namespace led {

inline constexpr const char* kTransmitError = "Transmit Error!";
inline constexpr const char* kReadyStatus = " Ready";

class Link {
  public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    static constexpr int kPollsPerByte = 101;
    static constexpr std::chrono::milliseconds kPollSleep{50};
    static constexpr std::chrono::milliseconds kQuietPollSleep{3};
    // Once an answer has begun, a wait first lets this much of it gather; once it has
    // run to kLongAnswerBytes, kLongGather.
    static constexpr std::chrono::milliseconds kGather{2};
    static constexpr std::chrono::milliseconds kLongGather{8};
    static constexpr std::size_t kLongAnswerBytes = 100;

    // Write data is taken from image; feedback shows messages, status and progress
    // and pumps the window's events while the link waits. Both must outlive the link.
    Link(Feedback& feedback, const Image& image);

    // The port the link talks through: its own TCommPort unless UsePort named another.
    SerialPort& Port() noexcept { return *port_; }
    // The link's own port: the serial port, or the network port for a URL, chosen
    // at each Reopen by the name.
    AnyPort& OwnPort() noexcept { return ownPort_; }
    // Talks through port from now on; it must outlive the link (a fuzz target's
    // scripted port).
    void UsePort(SerialPort& port) noexcept { port_ = &port; }

    // Every frame sent and every answer received goes to sink as well (none when null).
    void SetTrace(TraceSink* sink) noexcept { trace_ = sink; }
    // Replaces the wait between polls and the pause before each probe (tests make the
    // time-outs instant). By default a poll waits until a byte arrives or its time is
    // up, so an answer is read as it comes, and a pause is a plain sleep.
    void SetSleep(Sleep sleep) { sleep_ = std::move(sleep); }
    void Pause(std::chrono::milliseconds duration);

    // Builds, escapes and sends one request. Write data (for any command but read with
    // a non-zero length) comes from the image at offset address - 0x88000 - 0x20000 * bank;
    // bytes whose offset lies outside the image are sent as 0xFF, the erased state.
    // Read returns right after sending. Other commands then wait for the 4-byte
    // acknowledgement: false when that wait failed; the link-error flag is set when it
    // failed or the acknowledgement's second byte is not 0x06.
    bool SendRequest(std::uint32_t address, std::uint16_t length, std::uint8_t command,
                     std::uint8_t complement, std::uint16_t bank);
    // False without sending when the port is closed; else writes and advances the
    // progress by the bytes that have left the port; the rest advance it as they
    // leave, while the answer is awaited.
    bool SendBytes(std::span<const std::uint8_t> bytes);
    // Receives exactly buffer.size() bytes.
    bool ReceiveCount(std::span<std::uint8_t> buffer);
    // Receives one reply frame up to its end byte; frame gets the stored, still escaped
    // bytes (end byte excluded). An end byte among the first 15 bytes is dropped.
    // A reply that outgrows the 10,000-byte buffer fails like a time-out; every byte
    // received counts, dropped end bytes too.
    bool ReceiveFrame(std::vector<std::uint8_t>& frame);
    // Ends a failed exchange: purge, and unless quiet "Transmit Error!", status
    // " Ready" and progress 0; the link-error flag is set.
    void FailExchange(bool quiet);

    bool LinkError() const noexcept { return linkError_; }
    void ClearLinkError() noexcept { linkError_ = false; }
    void SetLinkError() noexcept { linkError_ = true; }
    // A line shown after "Transmit Error!" whenever an exchange fails (what the
    // receiver holds, during a Write); empty for none.
    void SetFailureDetail(std::string detail) { failureDetail_ = std::move(detail); }
    const std::string& FailureDetail() const noexcept { return failureDetail_; }
    // text, then the failure detail on a line of its own when there is one.
    std::string WithDetail(std::string text) const;
    bool Quiet() const noexcept { return quiet_; }
    void SetQuiet(bool quiet) noexcept { quiet_ = quiet; }
    // The last sequence number used (128 before the first request).
    std::uint8_t Sequence() const noexcept { return sequence_; }

  private:
    std::uint8_t NextSequence();
    // Polls until a byte is waiting (then reads it) or the polls run out; for the
    // first byte of an answer, the port's allowance in more polls.
    // received: the bytes of this answer that came before.
    bool WaitByte(std::chrono::milliseconds sleep, std::uint8_t& byte, std::size_t received);
    // Advances the progress by the sent bytes that have left the port since it last
    // looked; settle: all of them have (the answer has begun, or the exchange ended).
    void FollowOutput(bool settle);

    Feedback& feedback_;
    const Image& image_;
    AnyPort ownPort_;
    SerialPort* port_ = &ownPort_;
    Sleep sleep_;
    TraceSink* trace_ = nullptr;
    std::uint8_t sequence_ = 128;
    bool linkError_ = false;
    bool quiet_ = false;
    // Bytes of the last request still queued for output, not yet on the bar.
    int unsent_ = 0;
    std::string failureDetail_;
};

} // namespace led

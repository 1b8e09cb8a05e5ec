// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

#include <algorithm>

#include <thread>
#include <utility>

namespace led {

namespace {

// The bytes of one frame on their way to the trace. Reported once: explicitly when
// the exchange ends, or as incomplete when an ECommError (a pulled adapter) leaves
// the exchange first, since the bytes before the failure are what a technician
// needs to see. Without a sink it keeps nothing.
class PendingTrace {
  public:
    PendingTrace(TraceSink* sink, const std::string& port, TraceDirection direction)
        : sink_(sink), port_(port), direction_(direction) {}
    ~PendingTrace() {
        if (sink_ != nullptr) {
            try {
                sink_->Frame(port_, direction_, bytes_, false);
            } catch (...) {
                // Leaving by an exception already; the trace must not end the program.
            }
        }
    }
    PendingTrace(const PendingTrace&) = delete;
    PendingTrace& operator=(const PendingTrace&) = delete;

    void Add(std::uint8_t byte) {
        if (sink_ != nullptr) {
            bytes_.push_back(byte);
        }
    }
    void Add(std::span<const std::uint8_t> bytes) {
        if (sink_ != nullptr) {
            bytes_.assign(bytes.begin(), bytes.end());
        }
    }
    void Report(bool complete) {
        if (auto* sink = std::exchange(sink_, nullptr)) {
            sink->Frame(port_, direction_, bytes_, complete);
        }
    }

  private:
    TraceSink* sink_;
    const std::string& port_;
    TraceDirection direction_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace

Link::Link(Feedback& feedback, const Image& image) : feedback_(feedback), image_(image) {}

void Link::Pause(std::chrono::milliseconds duration) {
    if (sleep_) {
        sleep_(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

std::uint8_t Link::NextSequence() {
    ++sequence_;
    if (sequence_ == 255) {
        sequence_ = 128;
    }
    return sequence_;
}

bool Link::SendRequest(std::uint32_t address, std::uint16_t length, std::uint8_t command,
                       std::uint8_t complement, std::uint16_t bank) {
    std::vector<std::uint8_t> data;
    if (length != 0 && command != frame::kRead) {
        // Computed in signed 64 bits so an address before the bank cannot wrap into it.
        const std::int64_t first = std::int64_t{address} - std::int64_t{field::kBank0Address} -
                                   std::int64_t{field::kBankStride} * bank;
        data.resize(length, 0xFF);
        for (std::size_t i = 0; i < length; ++i) {
            const std::int64_t offset = first + static_cast<std::int64_t>(i);
            if (offset >= 0 && offset < static_cast<std::int64_t>(image_.size())) {
                data[i] = image_[static_cast<std::size_t>(offset)];
            }
        }
    }
    const auto wire =
        frame::WireRequest(NextSequence(), address, length, command, complement, data);
    const bool sent = SendBytes(wire);
    if (command == frame::kRead) {
        return sent;
    }
    std::uint8_t ack[frame::kAckSize] = {};
    const bool received = ReceiveCount(ack);
    if (!received || ack[1] != frame::kAck) {
        linkError_ = true;
    }
    return received;
}

bool Link::SendBytes(std::span<const std::uint8_t> bytes) {
    if (!port_->IsOpen()) {
        return false;
    }
    PendingTrace trace(trace_, port_->PortName(), TraceDirection::Sent);
    trace.Add(bytes);
    unsent_ = 0;
    port_->Write(bytes.data(), bytes.size());
    trace.Report(true);
    // The bar counts the bytes that have left; those the driver still holds are
    // counted as they go, while the answer is awaited.
    const int size = static_cast<int>(bytes.size());
    unsent_ = std::clamp(port_->OutputQueued(), 0, size);
    if (unsent_ < size) {
        feedback_.AdvanceProgress(size - unsent_);
    }
    return true;
}

void Link::FollowOutput(bool settle) {
    if (unsent_ == 0) {
        return;
    }
    const int queued = settle ? 0 : std::clamp(port_->OutputQueued(), 0, unsent_);
    if (queued < unsent_) {
        feedback_.AdvanceProgress(unsent_ - queued);
        unsent_ = queued;
    }
}

bool Link::WaitByte(std::chrono::milliseconds sleep, std::uint8_t& byte, std::size_t received) {
    // Across a network the first byte of an answer also waits for the round trip;
    // counted in polls, so that an injected sleep shortens it as well.
    int polls = kPollsPerByte;
    if (received == 0 && sleep.count() > 0) {
        polls += static_cast<int>(port_->AnswerAllowance() / sleep);
    }
    for (int poll = 0; poll < polls; ++poll) {
        if (port_->BytesWaiting() > 0) {
            // An answer has begun: the whole request has left.
            FollowOutput(true);
            byte = port_->ReadByte();
            return true;
        }
        FollowOutput(false);
        feedback_.Pump();
        // Each poll still counts its full time towards the time-out; only the wait
        // after the receiver's byte has arrived is saved. In the middle of an answer
        // the bytes come one every half millisecond: letting some gather before
        // looking again saves most of the wake-ups and costs the answer at most the
        // gathering time at its end; a long answer gathers longer.
        if (sleep_) {
            sleep_(sleep);
        } else {
            const auto gather = received == 0                 ? std::chrono::milliseconds::zero()
                                : received < kLongAnswerBytes ? kGather
                                                              : kLongGather;
            port_->WaitReadable(sleep, std::min(gather, sleep));
        }
    }
    return false;
}

std::string Link::WithDetail(std::string text) const {
    if (!failureDetail_.empty()) {
        text += "\n" + failureDetail_;
    }
    return text;
}

void Link::FailExchange(bool quiet) {
    FollowOutput(true);
    port_->Purge();
    if (!quiet) {
        feedback_.Message(MessageKind::Plain, WithDetail(kTransmitError));
        feedback_.SetStatus(kReadyStatus);
        feedback_.SetProgress(0);
    }
    linkError_ = true;
}

bool Link::ReceiveCount(std::span<std::uint8_t> buffer) {
    if (!port_->IsOpen()) {
        return false;
    }
    const bool quiet = quiet_;
    const auto sleep = quiet ? kQuietPollSleep : kPollSleep;
    PendingTrace trace(trace_, port_->PortName(), TraceDirection::Received);
    for (auto& slot : buffer) {
        std::uint8_t byte = 0;
        if (!WaitByte(sleep, byte, static_cast<std::size_t>(&slot - buffer.data()))) {
            // Traced before the message, which may wait for the technician.
            trace.Report(false);
            FailExchange(quiet);
            return false;
        }
        trace.Add(byte);
        slot = byte;
    }
    trace.Report(true);
    return true;
}

bool Link::ReceiveFrame(std::vector<std::uint8_t>& frame) {
    frame.clear();
    if (!port_->IsOpen()) {
        return false;
    }
    // The trace gets every byte as it came, dropped end bytes and the end byte too.
    PendingTrace trace(trace_, port_->PortName(), TraceDirection::Received);
    for (std::size_t received = 0;; ++received) {
        std::uint8_t byte = 0;
        if (!WaitByte(kPollSleep, byte, received)) {
            trace.Report(false);
            FailExchange(false);
            return false;
        }
        trace.Add(byte);
        if (byte == frame::kEnd && frame.size() >= frame::kMinReplyBytes) {
            trace.Report(true);
            return true;
        }
        if (received >= frame::kBufferSize) {
            // More than the reply buffer holds: no receiver reply is that long. Every
            // byte counts, the dropped end bytes too, so that a line sending nothing
            // but end bytes cannot keep the wait going for ever.
            trace.Report(false);
            FailExchange(false);
            return false;
        }
        if (byte == frame::kEnd) {
            continue; // too early to be the end: neither stored nor counted
        }
        frame.push_back(byte);
        feedback_.AdvanceProgress(1);
    }
}

} // namespace led

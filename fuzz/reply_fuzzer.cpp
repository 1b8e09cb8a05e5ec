// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's side of the line as anything at all: a receiver command (Read,
// Write, Verify, Check Firmware) runs against a scripted port whose answers are the
// fuzz input, and the frame codec and the receiver emulator take the raw input.
// Input: byte 0 picks the command (bits 0 and 1) and answers the questions (bits
// 2 to 7, Yes for a set bit, in order); the rest is the script of answers
// (scripted_port.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device.h"
#include "frame.h"
#include "image.h"
#include "receiver.h"
#include "scripted_port.h"
#include "trace.h"

namespace {

using led::fuzz::Require;

// Keeps nothing but what the invariants look at, and answers from byte 0.
class Answers : public led::Feedback {
  public:
    explicit Answers(std::uint8_t bits) : bits_(bits) {}
    void Message(led::MessageKind, const std::string&) override {}
    bool AskYesNo(const std::string&) override {
        const bool yes = (bits_ & 1u) != 0;
        bits_ >>= 1;
        return yes;
    }
    void SetStatus(const std::string&) override {}
    void SetProgressMax(int) override {}
    void SetProgress(int position) override { progress = position; }
    void AdvanceProgress(int by) override { progress += by; }
    void EnableWrite(bool enabled) override { writeEnabled = enabled; }
    void Pump() override {}

    int progress = 0;
    bool writeEnabled = true;

  private:
    unsigned bits_;
};

// Each frame the link traces reads back from its trace line as it was.
class RoundTrip : public led::TraceSink {
  public:
    void Frame(const std::string& port, led::TraceDirection direction,
               std::span<const std::uint8_t> bytes, bool complete) override {
        led::TraceLine line;
        line.time =
            std::chrono::system_clock::time_point(std::chrono::microseconds(1781285000123456));
        line.port = port;
        line.direction = direction;
        line.bytes.assign(bytes.begin(), bytes.end());
        line.complete = complete;
        const auto back = led::ParseTraceLine(led::FormatTraceLine(line));
        Require(back && *back == line, "a trace line reads back as it was written");
    }
};

// Every request the link puts on the line is one well-formed, escaped frame.
void CheckRequests(const led::fuzz::ScriptedPort& port) {
    for (const auto& wire : port.Written()) {
        Require(!wire.empty() && wire.back() == led::frame::kEnd, "a request ends with 0x03");
        const std::span<const std::uint8_t> body(wire.data(), wire.size() - 1);
        Require(std::find(body.begin(), body.end(), led::frame::kEnd) == body.end(),
                "0x03 only as the end byte");
        const auto request = led::frame::ParseRequest(led::frame::UnescapeFrame(body));
        Require(request && request->valid, "every request is valid");
    }
}

void RunCommand(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t control = size > 0 ? data[0] : 0;
    const std::span<const std::uint8_t> script =
        size > 0 ? std::span<const std::uint8_t>(data + 1, size - 1)
                 : std::span<const std::uint8_t>();
    led::fuzz::ScriptedPort port(script);
    Answers feedback(static_cast<std::uint8_t>(control >> 2));
    led::Image image = led::fuzz::WindowImage();
    const led::Image before = image;
    led::Image stamped = before;
    led::StampImage(stamped);

    led::Device device(feedback, image);
    led::fuzz::UseScriptedPort(device, port);
    RoundTrip trace;
    device.SetTrace(&trace);

    bool result = false;
    switch (control & 3) {
    case 0:
        result = device.Read();
        // A read that fails or is refused leaves the image; one that succeeds keeps
        // the image's own stamp.
        Require(result || image == before, "a failed Read leaves the image");
        Require(std::equal(image.begin() + led::field::kBankStamp, image.end(),
                           before.begin() + led::field::kBankStamp),
                "Read keeps the image's stamp");
        break;
    case 1:
        result = device.Write();
        Require(image == before || image == stamped, "Write only stamps the image");
        break;
    case 2:
        result = device.Verify();
        Require(image == before, "Verify leaves the image");
        break;
    default:
        result = device.CheckFirmware();
        Require(image == before, "Check Firmware leaves the image");
        break;
    }
    (void)result;
    // Every way out leaves the port closed, the window usable and the bar empty.
    Require(!port.IsOpen(), "the port is closed at the end");
    Require(!device.Busy(), "no command runs after the end");
    Require(feedback.writeEnabled, "Write1 is enabled at the end");
    Require(feedback.progress == 0, "the progress bar is empty at the end");
    CheckRequests(port);
}

// The codec on the raw input: unescaping undoes escaping, and a request that
// parses as valid is exactly the frame that its fields build.
void RunCodec(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto escaped = led::frame::EscapeFrame(bytes);
    Require(led::frame::UnescapeFrame(escaped) ==
                std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            "unescaping undoes escaping");
    Require(std::find(escaped.begin(), escaped.end(), led::frame::kEnd) == escaped.end(),
            "escaping leaves no 0x03");
    const auto plain = led::frame::UnescapeFrame(bytes);
    if (const auto request = led::frame::ParseRequest(plain); request && request->valid) {
        const auto rebuilt =
            led::frame::BuildRequest(request->sequence, request->address, request->dataLength,
                                     request->command, request->complement, request->data);
        Require(rebuilt == plain, "a valid request is what its fields build");
    }
    (void)led::frame::ReplyData(plain, size % 5000);
    // A trace line read from any text writes back to a line that reads the same.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto line = led::ParseTraceLine(text)) {
        Require(led::ParseTraceLine(led::FormatTraceLine(*line)) == line,
                "a trace line read back writes back the same");
    }
}

// The emulator takes any line noise.
void RunReceiver(const std::uint8_t* data, std::size_t size) {
    led::sim::Receiver receiver;
    for (std::size_t i = 0; i < size; ++i) {
        (void)receiver.Accept(data[i]);
    }
    Require(receiver.Memory().size() == led::sim::kMemorySize, "the memory keeps its size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RunCommand(data, size);
    RunCodec(data, size);
    RunReceiver(data, size);
    return 0;
}

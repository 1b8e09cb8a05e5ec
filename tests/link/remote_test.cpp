// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver commands over a network: the emulator on a pseudo-terminal behind a
// real terminal server (ser2net), reached by rfc2217:// and socket:// URLs over
// IPv4 and IPv6, directly or through a proxy of the tests' own that delays each
// way, cuts the connection after some bytes, or changes one of the server's answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "await_receiver.h"
#include "configs.h"
#include "device.h"
#include "emulator.h"
#include "image.h"
#include "recorder.h"
#include "ser2net.h"

namespace {

using namespace std::chrono_literals;
using led::Device;
using led::Image;
using led::test::Served;
namespace sim = led::sim;

// A receiver with its configuration in both banks, on a pseudo-terminal.
struct Bench {
    explicit Bench(sim::Faults faults = {}) : emulator(MakeReceiver(faults)) { emulator.Start(); }
    static sim::Receiver MakeReceiver(sim::Faults faults) {
        sim::Receiver receiver(faults);
        const Image config = led::test::ReceiverConfig();
        receiver.LoadImage(
            std::span<const std::uint8_t, sim::kBankSize>(config.data(), config.size()));
        return receiver;
    }
    sim::Emulator emulator;
};

// A device on the given ports; the link's polls wait for the next byte rather than
// a fixed time, and the pause before a probe is skipped.
struct Programmer {
    explicit Programmer(std::vector<std::string> ports, Image start = led::test::ReceiverConfig())
        : image(start), device(recorder, image) {
        device.SetPortLister([ports] { return ports; });
        device.SetSleep([this](std::chrono::milliseconds ms) {
            if (ms < Device::kProbePause) {
                led::test::AwaitReceiverByte(device.GetLink().Port());
            }
        });
    }
    led::test::Recorder recorder;
    Image image;
    Device device;
};

TEST(RemoteTest, CheckFirmwareOverEachUrl) {
    Bench bench;
    for (const Served served :
         {Served::Rfc2217V4, Served::Rfc2217V6, Served::RawV4, Served::RawV6}) {
        // A server of its own each: ser2net keeps the device a moment after a close.
        led::test::Ser2net server(bench.emulator.PortPath());
        SCOPED_TRACE(server.Url(served));
        Programmer p({server.Url(served)});
        EXPECT_TRUE(p.device.CheckFirmware());
        ASSERT_FALSE(p.recorder.messages.empty());
        EXPECT_EQ(p.recorder.messages.back().text.rfind("Model : ", 0), 0u)
            << p.recorder.messages.back().text;
        EXPECT_EQ(p.device.FoundPort(), server.Url(served));
    }
}

} // namespace

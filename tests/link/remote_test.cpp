// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver commands over a network: the emulator on a pseudo-terminal behind a
// real terminal server (ser2net), reached by rfc2217:// and socket:// URLs over
// IPv4 and IPv6, directly or through a proxy of the tests' own that delays each
// way, cuts the connection after some bytes, or changes one of the server's answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "await_receiver.h"
#include "configs.h"
#include "device.h"
#include "emulator.h"
#include "image.h"
#include "netproxy.h"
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

// The receiver's bank as a Write leaves it: the stamped image and the 4 bytes the
// second write frame carries beyond it.
std::vector<std::uint8_t> WrittenBank(Image image) {
    led::StampImage(image);
    std::vector<std::uint8_t> bank(image.begin(), image.end());
    bank.insert(bank.end(), 4, 0xFF);
    return bank;
}

std::vector<std::uint8_t> BankOf(sim::Emulator& emulator, int bank) {
    return emulator.WithReceiver([bank](sim::Receiver& r) {
        const auto memory = r.Memory();
        const auto first = memory.begin() + sim::kBankAddress[bank];
        return std::vector<std::uint8_t>(first, first + led::kImageSize + 4);
    });
}

// Bytes the telnet layer and a terminal's line discipline would take for their
// own: IAC (0xFF) alone and in pairs, CR NUL and CR LF.
Image Pattern(std::initializer_list<std::uint8_t> cycle) {
    Image image;
    std::size_t i = 0;
    for (auto& byte : image) {
        byte = *(cycle.begin() + i++ % cycle.size());
    }
    return image;
}

enum class Route { Direct, Delayed };

struct DataCase {
    const char* name;
    Served served;
    Route route;
    Image image;
};

// Write, Verify and Read carry every byte unchanged, whatever the URL and route.
TEST(RemoteTest, WriteVerifyReadCarryEveryByte) {
    const DataCase cases[] = {
        {"all 0xFF over rfc2217", Served::Rfc2217V4, Route::Direct, led::test::Filled(0xFF)},
        {"FF FF pairs over rfc2217 (IPv6)", Served::Rfc2217V6, Route::Direct,
         Pattern({0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x0D})},
        {"CR NUL and CR LF over rfc2217", Served::Rfc2217V4, Route::Direct,
         Pattern({0x0D, 0x00, 0x0D, 0x0A, 0xFF, 0x0D, 0x0D, 0xFF, 0x00})},
        {"CR NUL and CR LF over socket", Served::RawV4, Route::Direct,
         Pattern({0x0D, 0x00, 0x0D, 0x0A, 0xFF, 0xFF, 0x0A})},
        {"FF FF pairs over socket (IPv6)", Served::RawV6, Route::Direct,
         Pattern({0xFF, 0xFF, 0x0D, 0x00})},
        {"CR NUL and FF over rfc2217, delayed", Served::Rfc2217V4, Route::Delayed,
         Pattern({0x0D, 0x00, 0xFF, 0xFF, 0x0D, 0x0A})},
        {"CR NUL and FF over socket, delayed", Served::RawV4, Route::Delayed,
         Pattern({0xFF, 0x0D, 0x00, 0x0D, 0x0A})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        led::test::Ser2net server(bench.emulator.PortPath());
        std::optional<led::test::NetProxy> proxy;
        std::string url = server.Url(c.served);
        if (c.route == Route::Delayed) {
            proxy.emplace(server.Port(c.served), led::test::NetProxy::Options{});
            url = url.substr(0, url.find("://") + 3) + "127.0.0.1:" + std::to_string(proxy->Port());
        }
        Programmer p({url}, c.image);
        p.recorder.answers = std::deque<bool>(8, true);
        ASSERT_TRUE(p.device.Write()) << ::testing::PrintToString(p.recorder.timeline);
        EXPECT_EQ(BankOf(bench.emulator, 0), WrittenBank(c.image));
        EXPECT_EQ(BankOf(bench.emulator, 1), WrittenBank(c.image));
        EXPECT_TRUE(p.device.Verify()) << ::testing::PrintToString(p.recorder.timeline);
        Image raw{};
        Programmer reader({url});
        reader.recorder.answers = std::deque<bool>(8, true);
        reader.device.Read({}, &raw);
        Image stamped = c.image;
        led::StampImage(stamped);
        EXPECT_EQ(raw, stamped);
    }
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver commands over a network: the emulator on a pseudo-terminal behind a
// real terminal server (ser2net), reached by rfc2217:// and socket:// URLs over
// IPv4 and IPv6, directly or through a proxy of the tests' own that delays each
// way, cuts the connection after some bytes, or changes one of the server's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

std::string UrlOf(const char* scheme, int port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

// A server that cannot give a receiver: each is named, with its cause, after the
// not-found message, and the receiver is left as it was.
TEST(RemoteTest, ServerFailuresAreNamedWithTheirCause) {
    Bench bench;
    struct Case {
        const char* name;
        // Sets up the server; gives the URL and the line expected after the message.
        std::function<std::pair<std::string, std::string>()> start;
    };
    std::optional<led::test::LoopbackSocket> closed;
    std::optional<led::test::LoopbackSocket> silent;
    std::optional<led::test::Ser2net> server;
    std::optional<led::test::NetProxy> proxy;
    const Case cases[] = {
        {"connection refused",
         [&] {
             closed.emplace(); // bound, never listening: the connect is refused
             const std::string at = "127.0.0.1:" + std::to_string(closed->Port());
             return std::pair{UrlOf("rfc2217", closed->Port()),
                              "the connection to " + at + " was refused: no server listens there"};
         }},
        {"a server that never answers the negotiation",
         [&] {
             silent.emplace(false, true);
             const std::string at = "127.0.0.1:" + std::to_string(silent->Port());
             return std::pair{UrlOf("rfc2217", silent->Port()),
                              "the server " + at +
                                  " did not answer in 0.3 s (waiting for the COM-PORT option "
                                  "(RFC 2217))"};
         }},
        {"a telnet server without the COM-PORT option",
         [&] {
             server.emplace(bench.emulator.PortPath(), "rfc2217=false");
             return std::pair{server->Url(Served::Rfc2217V4),
                              std::string("the server did not take up the COM-PORT option (RFC "
                                          "2217): is its port set up for telnet(rfc2217)?")};
         }},
        {"a server that applies another data size",
         [&] {
             server.emplace(bench.emulator.PortPath());
             // ser2net applies what it is asked; the proxy makes its answer to the
             // data size (IAC SB COM-PORT 102 8) say 7.
             led::test::NetProxy::Options options;
             options.delay = 0ms;
             options.rewrite = [](led::test::NetProxy::Bytes& bytes) {
                 const led::test::NetProxy::Bytes answer{255, 250, 44, 102, 8};
                 const auto at =
                     std::search(bytes.begin(), bytes.end(), answer.begin(), answer.end());
                 if (at != bytes.end()) {
                     at[4] = 7;
                 }
             };
             proxy.emplace(server->Port(Served::Rfc2217V4), options);
             return std::pair{UrlOf("rfc2217", proxy->Port()),
                              std::string("the server refused the line setting 8 data bits (it "
                                          "answered 7)")};
         }},
        {"a name that is not found",
         [&] {
             // .invalid never resolves (RFC 6761), and is answered at once.
             return std::pair{std::string("rfc2217://ledprog-test.invalid:4001"),
                              std::string("the name ledprog-test.invalid was not found")};
         }},
        {"a URL without a port",
         [&] {
             return std::pair{std::string("rfc2217://127.0.0.1"),
                              std::string("no port after the host (HOST:PORT)")};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [url, cause] = c.start();
        Programmer p({url});
        led::NetPort::Timing timing;
        timing.negotiate = 300ms;
        p.device.GetLink().OwnPort().Network().SetTiming(timing);
        EXPECT_FALSE(p.device.CheckFirmware());
        EXPECT_EQ(p.recorder.timeline, std::vector<std::string>{std::string(led::kNotFound) + "\n" +
                                                                url + ": " + cause});
        EXPECT_FALSE(p.device.GetLink().Port().IsOpen());
        proxy.reset();
        server.reset();
    }
    EXPECT_EQ(bench.emulator.WithReceiver([](sim::Receiver& r) { return r.Requests().size(); }),
              0u);
}

// socket:// has nothing to negotiate: a server that says nothing is a line without
// a receiver, and the probe finds none.
TEST(RemoteTest, SilentRawServerHasNoReceiver) {
    led::test::LoopbackSocket silent(false, true);
    Programmer p({UrlOf("socket", silent.Port())});
    p.device.SetSleep([](std::chrono::milliseconds) {}); // the polls run out at once
    EXPECT_FALSE(p.device.CheckFirmware());
    EXPECT_EQ(p.recorder.timeline, std::vector<std::string>{led::kNotFound});
}

// A connection lost in the middle of a Write tells what each bank holds, as a
// hang-up of a local line does, and the receiver holds just that.
TEST(RemoteTest, ConnectionLostDuringWriteTellsTheBanks) {
    using led::BankContent;
    const Image newImage = Pattern({0x0D, 0x00, 0xFF, 0x42, 0x0D, 0x0A});
    // The bytes a whole Write sends, through the same proxy.
    std::size_t whole = 0;
    {
        Bench bench;
        led::test::Ser2net server(bench.emulator.PortPath());
        led::test::NetProxy::Options options;
        options.delay = 0ms;
        led::test::NetProxy proxy(server.Port(Served::Rfc2217V4), options);
        Programmer p({UrlOf("rfc2217", proxy.Port())}, newImage);
        ASSERT_TRUE(p.device.Write());
        whole = proxy.Forwarded();
    }
    struct Case {
        const char* scheme;
        Served served;
        double cutAt; // of the whole Write's bytes
        led::BankContents banks;
    };
    const Case cases[] = {
        // Bank 1 is written first.
        {"rfc2217", Served::Rfc2217V4, 0.4, {BankContent::Old, BankContent::Incomplete}},
        {"socket", Served::RawV4, 0.85, {BankContent::Incomplete, BankContent::New}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        Bench bench;
        const auto oldBank = BankOf(bench.emulator, 0);
        led::test::Ser2net server(bench.emulator.PortPath());
        led::test::NetProxy::Options options;
        options.delay = 0ms;
        options.cutAfter = static_cast<std::size_t>(static_cast<double>(whole) * c.cutAt);
        led::test::NetProxy proxy(server.Port(c.served), options);
        const std::string url = UrlOf(c.scheme, proxy.Port());
        Programmer p({url}, newImage);
        EXPECT_FALSE(p.device.Write());
        EXPECT_TRUE(p.device.Banks() == c.banks) << p.device.BanksText();
        ASSERT_FALSE(p.recorder.timeline.empty());
        const std::string& text = p.recorder.timeline.back();
        EXPECT_EQ(
            text.rfind(std::string(led::kTransmitError) + "\n" + url + ": the connection ", 0), 0u)
            << text;
        EXPECT_NE(text.find("\n" + led::BankContentsText(c.banks)), std::string::npos) << text;
        EXPECT_FALSE(p.device.GetLink().Port().IsOpen());
        for (int bank = 0; bank < 2; ++bank) {
            if (c.banks[bank] == BankContent::Old) {
                EXPECT_EQ(BankOf(bench.emulator, bank), oldBank);
            } else if (c.banks[bank] == BankContent::New) {
                EXPECT_EQ(BankOf(bench.emulator, bank), WrittenBank(newImage));
            } else {
                EXPECT_NE(BankOf(bench.emulator, bank), oldBank);
            }
        }
    }
}

// Across a slow network the probe's answer takes longer than the 0.3 s a local
// line gives it: the network port's allowance for the first byte lets it count.
// Real waits here (no injected sleep): the time is what is tested.
TEST(RemoteTest, SlowNetworkStillFindsTheReceiver) {
    Bench bench;
    led::test::Ser2net server(bench.emulator.PortPath());
    led::test::NetProxy::Options options;
    options.delay = 250ms; // a half-second round trip
    led::test::NetProxy proxy(server.Port(Served::RawV4), options);
    led::test::Recorder recorder;
    Image image = led::test::ReceiverConfig();
    Device device(recorder, image);
    const std::string url = UrlOf("socket", proxy.Port());
    device.SetPortLister([url] { return std::vector<std::string>{url}; });
    EXPECT_TRUE(device.CheckFirmware()) << ::testing::PrintToString(recorder.timeline);
    EXPECT_EQ(device.FoundPort(), url);
}

// The connection and the line settings take round trips of their own; they are
// made before the pause that lets a port settle, which then waits only for what is
// left of it: a slow network costs the probe no more than the pause.
TEST(RemoteTest, TheProbePauseTakesInTheConnectionsRoundTrips) {
    Bench bench;
    led::test::Ser2net server(bench.emulator.PortPath());
    led::test::NetProxy::Options options;
    options.delay = 100ms; // the line settings and their answers: a round trip at least
    led::test::NetProxy proxy(server.Port(Served::Rfc2217V4), options);
    Programmer p({UrlOf("rfc2217", proxy.Port())});
    std::vector<std::chrono::milliseconds> pauses;
    p.device.SetSleep([&](std::chrono::milliseconds ms) {
        if (ms != led::Link::kPollSleep && ms != led::Link::kQuietPollSleep) {
            pauses.push_back(ms);
        }
        led::test::AwaitReceiverByte(p.device.GetLink().Port());
    });
    EXPECT_TRUE(p.device.CheckFirmware()) << ::testing::PrintToString(p.recorder.timeline);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_LE(pauses[0], Device::kProbePause - 2 * options.delay);
}

} // namespace

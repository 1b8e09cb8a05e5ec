// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "await_receiver.h"
#include "emulator.h"
#include "image.h"
#include "link.h"
#include "recorder.h"

// posix_spawn takes the environment explicitly, so the spawned program gets this process's own
// environment through environ.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace frame = led::frame;
namespace sim = led::sim;

// The link's sleep made to wait for input instead (see the link tests).
void AwaitInput(led::Link& link) {
    // The lambda captures the link by reference and asks link.Port() on each call, so the replaced
    // sleep keeps working after the port is closed and reopened. Each wait becomes a poll of up to
    // 20 ms for the receiver's next byte.
    link.SetSleep(
        [&link](std::chrono::milliseconds) { led::test::AwaitReceiverByte(link.Port()); });
}

// With pacedBaud set, the emulator holds each byte for its time on the line, so a whole read
// exchange cannot finish faster than the bytes would take at 19200 baud.
TEST(EmulatorTest, PacedLineTakesAtLeastItsTimeOnTheLine) {
    sim::ServeOptions options;
    options.pacedBaud = 19200;
    sim::Emulator emulator(sim::Receiver{}, options);
    emulator.Start();
    led::test::Recorder recorder;
    const led::Image image = led::StartImage();
    led::Link link(recorder, image);
    // The programmer opens at the same 19200 baud the emulator paces to, so the time computed
    // below matches the line.
    link.Port().Reopen(19200, emulator.PortPath());
    AwaitInput(link);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.SendRequest(0x88000, 200, frame::kRead, 0xED, 0));
    Bytes reply;
    ASSERT_TRUE(link.ReceiveFrame(reply));
    // The timing covers both the request going out and the whole reply coming back.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 27 request bytes and the reply with its end byte, 10 bits each at 19200 baud.
    const auto lineBytes = 27 + reply.size() + 1;
    // For example, a reply of 220 bytes gives 27 + 220 + 1 = 248 bytes, 2480 bits, about 0.129 s
    // at 19200 baud.
    const auto lineTime = std::chrono::duration<double>(lineBytes * 10.0 / 19200);
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(elapsed, lineTime);
    EXPECT_FALSE(link.LinkError());
}

TEST(EmulatorTest, ServesAgainAfterTheProgrammerClosesAndReopens) {
    // Default serve options, so there is no pacing here.
    sim::Emulator emulator{sim::Receiver{}};
    emulator.Start();
    led::test::Recorder recorder;
    const led::Image image = led::StartImage();
    led::Link link(recorder, image);
    // The sleep is set once and outlives every reopen in the loop below.
    AwaitInput(link);
    for (int round = 0; round < 3; ++round) {
        link.Port().Reopen(19200, emulator.PortPath());
        EXPECT_TRUE(link.SendRequest(0, 0, frame::kProbe, 0xE7, 0));
        // Closing between rounds makes the emulator see the programmer go away and take the next
        // open as a new session.
        link.Port().Close();
    }
    EXPECT_FALSE(link.LinkError());
    // WithReceiver runs the lambda on the emulator's receiver and hands back its result; the count
    // spans all three rounds.
    EXPECT_EQ(emulator.WithReceiver([](sim::Receiver& r) { return r.Count(frame::kProbe); }), 3u);
    // Each probe is 27 bytes on the line and its acknowledgement 4.
    EXPECT_EQ(emulator.BytesIn(), 3u * 27);
    // Three acknowledgements of 4 bytes each make 12 bytes out.
    EXPECT_EQ(emulator.BytesOut(), 3u * 4);
}

TEST(EmulatorTest, HangUpEndsServing) {
    sim::Faults faults;
    // A hang-up after 0 bytes means the emulator drops the line before the first reply byte.
    faults.hangUpAfter = 0;
    sim::Emulator emulator{sim::Receiver(faults)};
    emulator.Start();
    led::test::Recorder recorder;
    const led::Image image = led::StartImage();
    led::Link link(recorder, image);
    link.Port().Reopen(19200, emulator.PortPath());
    AwaitInput(link);
    // Sending still succeeds, because the hang-up only comes with the receiver's answer.
    ASSERT_TRUE(link.SendRequest(0x88000, 16, frame::kRead, 0xED, 0));
    Bytes reply;
    // A hung-up line makes ReceiveFrame throw instead of returning false.
    EXPECT_THROW(link.ReceiveFrame(reply), led::ECommError);
    EXPECT_TRUE(emulator.HungUp());
}

// The program itself: started with a memory file, given a configuration, stopped,
// started again: the configuration is still there.
class SimProgram {
  public:
    // The program's standard output goes into a pipe that the test reads, so its first line gives
    // the port path.
    explicit SimProgram(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the pipe's write end becomes stdout, and the read end is closed so the
        // child keeps no copy of it.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The program path goes in front as argv[0].
        args.insert(args.begin(), LEDPROG_SIM_PATH);
        std::vector<char*> argv;
        for (auto& a : args) {
            // The char pointers point into args, which lives until posix_spawn has returned.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int rc =
            posix_spawn(&pid_, LEDPROG_SIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        // A throwing constructor runs no destructor, so the read end is closed here by hand.
        if (rc != 0) {
            ::close(out_);
            throw std::runtime_error("cannot start ledprog-sim");
        }
    }
    ~SimProgram() {
        // pid_ is -1 once Wait has reaped the child, so a program already stopped is not killed or
        // waited for twice.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    // Everything the program wrote until it closed its output (or 10 s passed).
    std::string Output(bool untilFirstLine) {
        std::string text;
        pollfd p{out_, POLLIN, 0};
        // A poll that times out or fails ends the loop with what was read so far. At end of file
        // poll reports readable and read returns 0, which breaks out.
        while (::poll(&p, 1, 10000) > 0) {
            char c = 0;
            // Reading one byte at a time stops exactly at the newline and leaves the rest in the
            // pipe.
            if (::read(out_, &c, 1) != 1) {
                break;
            }
            // The newline itself is left out, so the port path comes back bare.
            if (untilFirstLine && c == '\n') {
                break;
            }
            text += c;
        }
        return text;
    }
    int Stop(int signal) {
        ::kill(pid_, signal);
        return Wait();
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A program killed by a signal gives -1. The tests expect 0 after SIGTERM and SIGINT, so
        // the program has to catch these and exit on its own.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(SimProgramTest, MemoryFileKeepsTheConfigurationBetweenRuns) {
    // The process id in the name keeps two test runs at once from sharing a file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("ledprog-sim-run-" + std::to_string(::getpid()) + ".mem");
    // Any file left from an earlier run is removed first, so the first run starts from a blank
    // memory.
    std::filesystem::remove(file);
    led::test::Recorder recorder;
    led::Image image = led::StartImage();
    // Changing a byte and restamping gives an image that differs from the start image and still
    // carries a valid stamp.
    image[0x100] = 0x03;
    led::StampImage(image);
    {
        SimProgram program({"--memory", file.string()});
        const auto port = program.Output(true);
        // rfind at position 0 checks only the prefix. On failure the whole output is shown.
        ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;
        led::Link link(recorder, image);
        link.Port().Reopen(19200, port);
        AwaitInput(link);
        // The two erases clear 0x88000 and 0x90000, two adjacent 32 KiB sectors, since 0x88000 +
        // 0x8000 = 0x90000.
        EXPECT_TRUE(link.SendRequest(0x88000, 0, frame::kErase, 0xEF, 0));
        EXPECT_TRUE(link.SendRequest(0x90000, 0, frame::kErase, 0xEF, 0));
        EXPECT_TRUE(link.SendRequest(0x88000, 2054, frame::kWrite, 0xEE, 0));
        // The second write starts 2050 bytes in, so the two writes of 2054 overlap by 4 bytes and
        // together cover more than the 4100 bytes read back below.
        EXPECT_TRUE(link.SendRequest(0x88000 + 2050, 2054, frame::kWrite, 0xEE, 0));
        EXPECT_FALSE(link.LinkError());
        link.Port().Close();
        EXPECT_EQ(program.Stop(SIGTERM), 0);
    }
    {
        // The second run reloads the same file, so anything read back must have come through the
        // memory file.
        SimProgram program({"--memory", file.string(), "--identity", "pocsag"});
        const auto port = program.Output(true);
        led::Link link(recorder, image);
        link.Port().Reopen(19200, port);
        AwaitInput(link);
        // The first read covers the whole 4100-byte image, and the second reads the 12-byte
        // identity field.
        for (const auto& [address, length] : {std::pair{0x88000u, 4100}, {0xEFFE0u, 12}}) {
            EXPECT_TRUE(link.SendRequest(address, static_cast<std::uint16_t>(length), frame::kRead,
                                         0xED, 0));
            Bytes reply;
            ASSERT_TRUE(link.ReceiveFrame(reply));
            const auto plain = frame::UnescapeFrame(reply);
            const auto data = frame::ReplyData(plain, static_cast<std::size_t>(length));
            ASSERT_TRUE(data);
            if (length == 4100) {
                // The four-iterator std::equal also requires the lengths to match, so the image
                // must be exactly these 4100 bytes.
                EXPECT_TRUE(std::equal(data->begin(), data->end(), image.begin(), image.end()));
            } else {
                // Only the identity is set, so the version stays at the default 2.40.
                EXPECT_EQ(std::string(data->begin(), data->end()), "POCSAG  2.40");
            }
        }
        link.Port().Close();
        EXPECT_EQ(program.Stop(SIGINT), 0);
    }
    std::filesystem::remove(file);
}

TEST(SimProgramTest, HelpNamesEveryOptionAndBadOptionsAreRefused) {
    SimProgram help({"--help"});
    // The output is read until the program closes it, not just its first line.
    const auto text = help.Output(false);
    EXPECT_EQ(help.Wait(), 0);
    for (const char* option : {"--memory", "--image", "--identity", "--firmware-version",
                               "--damage-bank", "--damage-stamp", "--paced", "--silent", "--nak",
                               "--no-ack", "--cut-reply", "--overlong-reply", "--garble-reply",
                               "--hang-up-after", "--on-read", "--stats", "--help"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }

    const std::vector<std::vector<std::string>> bad = {
        {"--identity", "gsm"},
        {"--nak", "format"},
        {"--nak", "write:0"},
        {"--damage-bank", "2"},
        {"--cut-reply", "x"},
        {"--bogus"},
        {"--image", "/nonexistent/x.tbl"},
        {"stray"},
    };
    for (const auto& args : bad) {
        SimProgram program(args);
        // Empty output means no port path was printed, so the program refused before it opened a
        // port.
        EXPECT_EQ(program.Output(false), "") << args[0]; // no port printed
        EXPECT_EQ(program.Wait(), 2) << args[0];
    }
}

} // namespace

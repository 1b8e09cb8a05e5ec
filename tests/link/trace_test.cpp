// The trace: its line format and the file several links share.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "trace.h"

namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;
using led::TraceDirection;
using led::TraceLine;
namespace fs = std::filesystem;

system_clock::time_point At(year_month_day date, hours h, minutes m, seconds s, microseconds us) {
    return time_point_cast<system_clock::duration>(sys_days{date} + h + m + s + us);
}

TEST(TraceLineTest, FormatsAndParsesBack) {
    struct Case {
        TraceLine line;
        std::string text;
    };
    const Case cases[] = {
        {{At(2026y / 12 / 12, 17h, 41min, 16s, 123456us),
          "/dev/ttyUSB0",
          TraceDirection::Sent,
          {0x02, 0x81, 0x0A, 0x00, 0x03},
          true},
         "2026-12-12T17:41:16.123456Z /dev/ttyUSB0 > 02 81 0A 00 03"},
        {{At(2026y / 12 / 12, 17h, 41min, 16s, 131002us),
          "/dev/ttyUSB0",
          TraceDirection::Received,
          {0x02, 0x06, 0x81, 0x18},
          true},
         "2026-12-12T17:41:16.131002Z /dev/ttyUSB0 < 02 06 81 18"},
        {{At(2026y / 12 / 12, 17h, 41min, 21s, 300117us),
          "/dev/ttyUSB0",
          TraceDirection::Received,
          {0x02, 0x81},
          false},
         "2026-12-12T17:41:21.300117Z /dev/ttyUSB0 < 02 81 (incomplete)"},
        // A silent receiver: an answer with no bytes at all.
        {{At(1970y / 1 / 1, 0h, 0min, 0s, 0us), "/dev/pts/3", TraceDirection::Received, {}, false},
         "1970-01-01T00:00:00.000000Z /dev/pts/3 < (incomplete)"},
        {{At(2024y / 2 / 29, 23h, 59min, 59s, 999999us),
          "/dev/ttyS0",
          TraceDirection::Received,
          {},
          true},
         "2024-02-29T23:59:59.999999Z /dev/ttyS0 <"},
        {{At(2026y / 1 / 2, 3h, 4min, 5s, 6us),
          "/dev/ttyACM0",
          TraceDirection::Sent,
          {0xFF, 0x1B, 0xE4, 0xAB},
          false},
         "2026-01-02T03:04:05.000006Z /dev/ttyACM0 > FF 1B E4 AB (incomplete)"},
        // A port whose name holds spaces, bytes and a direction of its own.
        {{At(2026y / 6 / 30, 12h, 0min, 0s, 1us),
          "/tmp/my port > 41",
          TraceDirection::Received,
          {0x42},
          true},
         "2026-06-30T12:00:00.000001Z /tmp/my port > 41 < 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(led::FormatTraceLine(c.line), c.text);
        const auto parsed = led::ParseTraceLine(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.line);
    }
}

TEST(TraceLineTest, GarbageDoesNotParse) {
    const char* const garbage[] = {
        "",
        "hello",
        "2026-12-12T17:41:16.123456Z",
        "2026-12-12T17:41:16.123456Z ",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 02 81", // no direction
        "2026-12-12T17:41:16.123456Z >",                // no port field
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 >> 02",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 0a", // lower case
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 2",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02 8",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 028",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02  81", // two spaces
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02 ",    // trailing space
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02\r",   // a line break left on
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02 (incomplete) ",
        "2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02 (INCOMPLETE)",
        "2026-12-12T17:41:16Z /dev/ttyS0 > 02",       // no microseconds
        "2026-12-12T17:41:16.123456 /dev/ttyS0 > 02", // not UTC
        "2026-12-12 17:41:16.123456Z /dev/ttyS0 > 02",
        "2026-13-12T17:41:16.123456Z /dev/ttyS0 > 02", // month 13
        "2026-02-29T17:41:16.123456Z /dev/ttyS0 > 02", // no leap year
        "2026-12-00T17:41:16.123456Z /dev/ttyS0 > 02",
        "2026-12-12T24:00:00.000000Z /dev/ttyS0 > 02",
        "2026-12-12T17:60:16.123456Z /dev/ttyS0 > 02",
        "2026-12-12T17:41:60.123456Z /dev/ttyS0 > 02",
        "2026-12-12T17:41:1x.123456Z /dev/ttyS0 > 02",
        "+2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02",
        " 2026-12-12T17:41:16.123456Z /dev/ttyS0 > 02",
    };
    for (const char* text : garbage) {
        EXPECT_FALSE(led::ParseTraceLine(text)) << '"' << text << '"';
    }
}

class TempDir {
  public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("ledprog-trace-" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each thread's frames are long (as a write frame is) and of its own bytes, so a
// line that mixed two writers could not pass for either.
TEST(TraceFileTest, ThreadsSharingTheFileWriteWholeLines) {
    TempDir dir;
    const fs::path file = dir.Path() / "trace.txt";
    std::ofstream(file) << "kept from before\n";
    constexpr int kThreads = 4;
    constexpr int kFrames = 100;
    auto frameOf = [](int thread, int n) {
        return Bytes(static_cast<std::size_t>(1 + (n * 97) % 4160),
                     static_cast<std::uint8_t>(thread * 16 + n % 16));
    };
    const auto before = time_point_cast<microseconds>(system_clock::now());
    {
        led::TraceFile trace(file.string());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&trace, &frameOf, t] {
                const std::string port = "/dev/ttyUSB" + std::to_string(t);
                for (int n = 0; n < kFrames; ++n) {
                    trace.Frame(port, n % 2 == 0 ? TraceDirection::Sent : TraceDirection::Received,
                                frameOf(t, n), n % 3 != 0);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    const auto after = system_clock::now();

    const auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 1u + kThreads * kFrames);
    EXPECT_EQ(lines[0], "kept from before");
    std::map<std::string, int> next;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = led::ParseTraceLine(lines[i]);
        ASSERT_TRUE(line) << lines[i].substr(0, 80);
        ASSERT_EQ(line->port.rfind("/dev/ttyUSB", 0), 0u);
        const int t = std::stoi(line->port.substr(11));
        const int n = next[line->port]++; // one thread's lines keep their order
        EXPECT_EQ(line->bytes, frameOf(t, n));
        EXPECT_EQ(line->direction, n % 2 == 0 ? TraceDirection::Sent : TraceDirection::Received);
        EXPECT_EQ(line->complete, n % 3 != 0);
        EXPECT_GE(line->time, before);
        EXPECT_LE(line->time, after);
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next["/dev/ttyUSB" + std::to_string(t)], kFrames);
    }
}

TEST(TraceFileTest, UnopenableFileThrowsWithThePath) {
    TempDir dir;
    struct Case {
        fs::path path;
        int error;
    };
    const Case cases[] = {
        {dir.Path() / "no-such-folder" / "trace.txt", ENOENT},
        {dir.Path(), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            led::TraceFile trace(c.path.string());
            ADD_FAILURE() << "opened";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.error);
            EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
        }
    }
}

} // namespace

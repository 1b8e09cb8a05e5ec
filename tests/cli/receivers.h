// SPDX-License-Identifier: GPL-3.0-or-later
// What the companion's tests share: emulated receivers on pseudo-terminals, the
// tables they hold and the files a test prepares.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "configs.h"
#include "emulator.h"
#include "fields.h"
#include "image.h"
#include "run_cli.h"
#include "tablefile.h"

namespace led::test {

namespace sim = led::sim;
using Bytes = std::vector<std::uint8_t>;

// What a receiver holds before a command: a table a window made, stamped.
inline Image ReceiverTable() {
    Image image = led::StartImage();
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"frequency", "4620125"}, {"capcode.5", "1765432"}, {"sequential_lock", "9"}}) {
        EXPECT_EQ(led::SetField(image, key, value), std::nullopt) << key;
    }
    return Stamped(image);
}

// An error's or a warning's lines as printed.
inline std::string Said(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out += "ledprog-cli: " + line + "\n";
    }
    return out;
}

// What a technician prepared: other data, no stamp (a file saved by the window).
inline Image FileConfig() {
    Image image = led::StartImage();
    image[0x20] ^= 0x44;
    image[0x400] = 0xA5;
    return image;
}

inline void Save(const std::string& path, const Image& image) {
    ASSERT_TRUE(led::WriteTableFile(path, image).ok);
}

inline Image Load(const std::string& path) {
    const auto read = led::ReadTableFile(path);
    EXPECT_TRUE(read.ok) << read.reason;
    return read.data;
}

inline bool SameData(const Image& a, const Image& b) {
    return std::equal(a.begin(), a.begin() + led::field::kChecksummedSize, b.begin());
}

inline Bytes Span(const Image& image) {
    return Bytes(image.begin(), image.end());
}

// An emulated receiver serving on a pseudo-terminal for the life of the object.
class Receiver {
  public:
    explicit Receiver(const std::function<void(sim::Receiver&)>& prepare = {},
                      const sim::Faults& faults = {}, const sim::ServeOptions& options = {}) {
        sim::Receiver receiver(faults);
        if (prepare) {
            prepare(receiver);
        }
        emulator_ = std::make_unique<sim::Emulator>(std::move(receiver), options);
        emulator_->Start();
    }
    static std::function<void(sim::Receiver&)> Holding(const Image& image) {
        return [image](sim::Receiver& r) {
            r.LoadImage(std::span<const std::uint8_t, sim::kBankSize>(image.data(), image.size()));
        };
    }
    const std::string& Port() const { return emulator_->PortPath(); }
    Bytes Bank(int bank) {
        return emulator_->WithReceiver([bank](sim::Receiver& r) {
            const auto memory = r.Bank(bank);
            return Bytes(memory.begin(), memory.begin() + led::kImageSize);
        });
    }
    // The commands it took, by name, in order.
    std::vector<std::string> Commands() {
        return emulator_->WithReceiver([](sim::Receiver& r) {
            std::vector<std::string> names;
            for (const auto& request : r.Requests()) {
                names.emplace_back(sim::CommandName(request.command));
            }
            return names;
        });
    }
    bool Wrote() {
        const auto names = Commands();
        return std::count(names.begin(), names.end(), "erase") +
                   std::count(names.begin(), names.end(), "write") >
               0;
    }

  private:
    std::unique_ptr<sim::Emulator> emulator_;
};

// How the program names files after an emulator's port: /dev/pts/7 is "pts-7".
inline std::string PortFileName(const std::string& port) {
    EXPECT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
    return "pts-" + port.substr(9);
}

inline std::string Describe(const CliRun& run) {
    const std::string ended = run.signal != 0 ? "killed by signal " + std::to_string(run.signal)
                                              : "exit " + std::to_string(run.status);
    return ended + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

} // namespace led::test

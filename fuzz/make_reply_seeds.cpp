// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the reply fuzzer's seeds: whole dialogues of the receiver emulator with
// each command (intact, damaged and blank receivers, both answers to the
// questions), recorded as the fuzzer's input. Run by scripts/fuzz --seeds.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device.h"
#include "receiver.h"
#include "recorder.h"
#include "scripted_port.h"

namespace {

namespace sim = led::sim;

// One recorded dialogue. `control` becomes the input's first byte: bits 0 and 1 pick the command,
// and the bits from 2 up answer the questions in order, lowest first.
struct Seed {
    const char* name;
    std::uint8_t control; // as byte 0 of the input
    std::function<void(sim::Receiver&)> prepare;
};

void Load(sim::Receiver& receiver, led::Image image) {
    led::StampImage(image);
    receiver.LoadImage(std::span<const std::uint8_t, sim::kBankSize>(image.data(), image.size()));
}

// Runs the seed's command against a prepared emulator and returns what the fuzzer reads: the
// control byte, then one script answer for each request the link wrote, in the order the requests
// were written.
std::vector<std::uint8_t> Record(const Seed& seed) {
    sim::Receiver receiver;
    seed.prepare(receiver);
    std::vector<std::uint8_t> input = {seed.control};
    led::fuzz::ScriptedPort port([&](std::span<const std::uint8_t> wire) {
        std::vector<std::uint8_t> answer;
        bool hangUp = false;
        for (const std::uint8_t byte : wire) {
            // Each request goes to the emulator one byte at a time. If several bytes produce an
            // answer, `assign` keeps only the last one.
            if (auto a = receiver.Accept(byte)) {
                // A hang-up cuts the answer short. For example, with `hangUpAfter` 3 and 10 bytes,
                // only the first 3 bytes are recorded, and the header gets the hang-up bit.
                const std::size_t n = a->hangUpAfter.value_or(a->bytes.size());
                answer.assign(a->bytes.begin(), a->bytes.begin() + static_cast<long>(n));
                hangUp = a->hangUpAfter.has_value();
            }
        }
        led::fuzz::AppendAnswer(input, answer, hangUp);
        return answer;
    });
    led::test::Recorder feedback;
    // Example: control 5 (1 | 1 << 2) leaves bits 1, so one Yes is queued. The loop stops at the
    // highest set bit, so no trailing No answers are added.
    for (unsigned bits = seed.control >> 2; bits != 0; bits >>= 1) {
        feedback.answers.push_back((bits & 1u) != 0);
    }
    // This is the same window image that the fuzzer starts from, so replaying the seed meets the
    // same requests.
    led::Image image = led::fuzz::WindowImage();
    led::Device device(feedback, image);
    led::fuzz::UseScriptedPort(device, port);
    // The same mapping as the fuzzer's own switch, so the recorded input replays the same command.
    switch (seed.control & 3) {
    case 0:
        device.Read();
        break;
    case 1:
        device.Write();
        break;
    case 2:
        device.Verify();
        break;
    default:
        device.CheckFirmware();
        break;
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_reply_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // The start image is stamped by `Load` and written to the emulator.
    const auto intact = [](sim::Receiver& r) { Load(r, led::StartImage()); };
    const auto damaged0 = [&](sim::Receiver& r) {
        intact(r);
        r.DamageBankData(0);
    };
    const Seed seeds[] = {
        {"read-intact", 0, intact},
        {"read-repair", 0, damaged0},
        {"read-both-damaged-yes", 0 | 1 << 2,
         [&](sim::Receiver& r) {
             damaged0(r);
             r.DamageBankStamp(1);
         }},
        {"read-sibling-model", 0,
         [](sim::Receiver& r) {
             led::Image image = led::StartImage();
             // The model byte is changed before `Load` stamps the image, so the stamp matches the
             // changed image.
             image[led::field::kModelText] = 'K';
             Load(r, image);
         }},
        {"write-intact", 1, intact},
        {"write-bank0-stamp-damaged", 1,
         [&](sim::Receiver& r) {
             intact(r);
             r.DamageBankStamp(0);
         }},
        {"write-blank-yes", 1 | 1 << 2, [](sim::Receiver&) {}},
        {"write-pocsag", 1,
         [&](sim::Receiver& r) {
             intact(r);
             r.SetIdentity(sim::Identity::Pocsag);
         }},
        {"verify-equal", 2, [](sim::Receiver& r) { Load(r, led::fuzz::WindowImage()); }},
        {"verify-differs", 2, intact},
        {"firmware", 3, intact},
        {"firmware-blank", 3, [](sim::Receiver& r) { r.SetIdentity(sim::Identity::Blank); }},
    };
    for (const Seed& seed : seeds) {
        const auto input = Record(seed);
        // Each seed is written to a file named after it in the folder, replacing any file already
        // there.
        std::ofstream(folder / seed.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()),
                   static_cast<std::streamsize>(input.size()));
    }
    return 0;
}

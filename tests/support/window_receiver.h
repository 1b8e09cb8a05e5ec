// SPDX-License-Identifier: GPL-3.0-or-later
// The window's receiver commands against the emulator: the probe finds only the
// emulator's port, and the link's waits become waits for the receiver's next byte.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "await_receiver.h"
#include "emulator.h"
#include "frmair.h"
#include "tablefile.h"

namespace led::test {

inline void Connect(TfrmAir& window, const led::sim::Emulator& emulator) {
    led::Device& device = window.device();
    const std::string port = emulator.PortPath();
    device.SetPortLister([port] { return std::vector<std::string>{port}; });
    device.SetSleep([&device](std::chrono::milliseconds ms) {
        if (ms < led::Device::kProbePause) {
            AwaitReceiverByte(device.GetLink().Port());
        }
    });
}

// A receiver whose two banks hold the configuration, stamped.
inline led::sim::Receiver ReceiverHolding(led::Image config) {
    led::StampImage(config);
    led::sim::Receiver receiver;
    receiver.LoadImage(std::span<const std::uint8_t, led::sim::kBankSize>(config));
    return receiver;
}

} // namespace led::test

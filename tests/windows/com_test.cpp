// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows serial port on a COM port with the emulated receiver behind it
// (scripts/wine-with-receiver serves COM7 of the Wine test prefix; COM5 is listed
// before it and absent). The port is found as the programs find it: through the
// registry's SERIALCOMM list.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commport.h"
#include "device.h"
#include "image.h"
#include "portlist.h"
#include "recorder.h"

namespace {

using led::ECommError;
using led::TCommPort;

constexpr const char* kReceiverPort = "COM7";
constexpr const char* kAbsentPort = "COM5";

int CodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const ECommError& error) {
        return error.Code();
    }
    return -1;
}

HANDLE HandleOf(const TCommPort& port) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(port.Handle()));
}

TEST(ComPort, TheRegistryListsTheReceiversPortAfterTheAbsentOne) {
    const std::vector<std::string> ports = led::SerialPorts();
    const auto absent = std::find(ports.begin(), ports.end(), kAbsentPort);
    const auto receiver = std::find(ports.begin(), ports.end(), kReceiverPort);
    ASSERT_NE(receiver, ports.end());
    ASSERT_NE(absent, ports.end());
    EXPECT_LT(absent - ports.begin(), receiver - ports.begin());
}

TEST(ComPort, OpenAppliesTheLineSettingsWhateverThePortHad) {
    TCommPort port;
    port.Reopen(19200, kReceiverPort);
    ASSERT_TRUE(port.IsOpen());
    // Leave it on other settings, then open afresh.
    DCB other{};
    other.DCBlength = sizeof other;
    ASSERT_TRUE(::GetCommState(HandleOf(port), &other));
    other.BaudRate = 9600;
    other.ByteSize = 7;
    other.Parity = EVENPARITY;
    other.StopBits = TWOSTOPBITS;
    other.fOutX = TRUE;
    other.fInX = TRUE;
    other.fOutxCtsFlow = TRUE;
    other.fRtsControl = RTS_CONTROL_HANDSHAKE;
    other.fDtrControl = DTR_CONTROL_ENABLE;
    ::SetCommState(HandleOf(port), &other);
    port.Close();

    port.Reopen(19200, kReceiverPort);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(HandleOf(port), &dcb));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    // DTR and RTS cannot be told here: Wine reports both on for a port without
    // modem lines (the emulator's pseudo-terminal), whatever was set.
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(::GetCommTimeouts(HandleOf(port), &timeouts));
    // Reads return at once with what is queued.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST(ComPort, AnOpenPortKeepsItsName) {
    TCommPort port;
    port.Reopen(19200, kReceiverPort);
    EXPECT_EQ(CodeOf([&] { port.SetPortName("COM8"); }), 6);
    EXPECT_EQ(port.PortName(), kReceiverPort);
    EXPECT_TRUE(port.IsOpen());
    // Wine does not keep a second opener out of a COM port as Windows does, so
    // the refusal of a busy port is not tried here (portinfo_test.cpp reads the
    // error Windows gives).
    port.Close();
    EXPECT_EQ(CodeOf([&] { port.Reopen(19200, kReceiverPort); }), -1);
}

// Close puts back what the port had before Open (with DTR low, which Wine cannot
// show: it drives no modem line of a pseudo-terminal), and a write has the bound
// the port was given, as its write time-outs.
TEST(ComPort, CloseGivesTheSettingsBackAndWritesHaveTheirBound) {
    const std::string path = std::string("\\\\.\\") + kReceiverPort;
    const auto withPort = [&](const std::function<void(HANDLE)>& use) {
        const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        use(handle);
        ::CloseHandle(handle);
    };
    // Another program left the port at 9600 baud, DTR enabled.
    withPort([](HANDLE handle) {
        DCB other{};
        other.DCBlength = sizeof other;
        ASSERT_TRUE(::GetCommState(handle, &other));
        other.BaudRate = 9600;
        other.fDtrControl = DTR_CONTROL_ENABLE;
        ASSERT_TRUE(::SetCommState(handle, &other));
    });

    TCommPort port;
    port.SetWriteBound({std::chrono::milliseconds(3), std::chrono::milliseconds(700)});
    port.Reopen(19200, kReceiverPort);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(::GetCommTimeouts(HandleOf(port), &timeouts));
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 3u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 700u);
    EXPECT_EQ(port.OutputQueued(), 0); // nothing written, nothing queued
    port.Close();

    withPort([](HANDLE handle) {
        DCB back{};
        back.DCBlength = sizeof back;
        ASSERT_TRUE(::GetCommState(handle, &back));
        EXPECT_EQ(back.BaudRate, 9600u);
    });
}

TEST(ComPort, AnEmptyPortReadsNothingAndNeverWaits) {
    TCommPort port;
    port.Reopen(19200, kReceiverPort);
    EXPECT_EQ(port.BytesWaiting(), 0);
    const auto start = std::chrono::steady_clock::now();
    port.WaitReadable(std::chrono::milliseconds(200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(port.BytesWaiting(), 0);
}

// The receiver commands' own road: the list, the probe on each port, the
// exchange of frames through ReadFile and WriteFile.
TEST(ComPort, TheReceiverIsFoundAndAnswersThroughThePort) {
    led::test::Recorder recorder;
    led::Image image{};
    led::Device device(recorder, image);
    EXPECT_TRUE(device.CheckFirmware());
    EXPECT_EQ(device.FoundPort(), kReceiverPort);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().text, "Model : FLEX    Version = 2.40");

    recorder.messages.clear();
    EXPECT_TRUE(device.Read());
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().text, led::kReadSuccess);
    EXPECT_TRUE(led::IsOwnModel(image));
}

} // namespace

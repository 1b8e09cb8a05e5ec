// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows serial port without a device: its start state, the refusals of a
// closed port, and an open that fails. com_test.cpp has it on a COM port.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "commport.h"

namespace {

using led::ECommError;
using led::TCommPort;

// The code an operation raises, or -1 when it raises nothing.
int CodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const ECommError& error) {
        return error.Code();
    }
    return -1;
}

TEST(WindowsCommPort, StartsClosedOnCom1) {
    TCommPort port;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.PortName(), "COM1");
    EXPECT_EQ(port.BaudRate(), 9600);
}

TEST(WindowsCommPort, AClosedPortRefusesEveryTransferWithCode7) {
    TCommPort port;
    const std::uint8_t byte = 0x18;
    EXPECT_EQ(CodeOf([&] { port.Write(&byte, 1); }), 7);
    EXPECT_EQ(CodeOf([&] { port.Write(nullptr, 0); }), 7);
    EXPECT_EQ(CodeOf([&] { port.ReadByte(); }), 7);
    EXPECT_EQ(CodeOf([&] { port.BytesWaiting(); }), 7);
    EXPECT_EQ(CodeOf([&] { port.Purge(); }), 7);
    EXPECT_EQ(CodeOf([&] { port.Close(); }), -1);
}

TEST(WindowsCommPort, AClosedPortOnlyStoresTheRateAndTheName) {
    TCommPort port;
    port.SetBaudRate(19200);
    port.SetPortName("COM9");
    EXPECT_EQ(port.BaudRate(), 19200);
    EXPECT_EQ(port.PortName(), "COM9");
    EXPECT_FALSE(port.IsOpen());
}

TEST(WindowsCommPort, AnAbsentPortFailsToOpenWithCode8AndTheSystemsError) {
    TCommPort port;
    try {
        port.Reopen(19200, "COM199");
        FAIL() << "opened an absent port";
    } catch (const ECommError& error) {
        EXPECT_EQ(error.Code(), 8);
        EXPECT_EQ(error.SystemError(), ERROR_FILE_NOT_FOUND);
        // The system's own text follows the code.
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("Serial port error 8: ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("Serial port error 8: ").size());
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.PortName(), "COM199");
}

TEST(WindowsCommPort, ADeviceWithoutLineSettingsIsNoPort) {
    // NUL opens like a character device, but has no device-control block.
    TCommPort port;
    EXPECT_EQ(CodeOf([&] { port.Reopen(19200, "\\\\.\\NUL"); }), 14);
    EXPECT_FALSE(port.IsOpen());
}

} // namespace

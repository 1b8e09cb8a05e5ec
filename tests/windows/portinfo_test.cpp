// SPDX-License-Identifier: GPL-3.0-or-later
// What the companion's ports command tells of a Windows port without opening a
// device: how the open's errors read, and a port that is not there.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "portinfo.h"

namespace {

using led::PortAccess;

struct Case {
    int error;
    PortAccess access;
    const char* text; // empty: the system's own text
};

TEST(WindowsPortInfo, OpenErrorsReadAsATechnicianNeedsThem) {
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, PortAccess::Absent, "no such device"},
        {ERROR_PATH_NOT_FOUND, PortAccess::Absent, "no such device"},
        // What Windows answers while another program has the port open.
        {ERROR_ACCESS_DENIED, PortAccess::Busy, "busy: in use by another program"},
        {ERROR_SHARING_VIOLATION, PortAccess::Busy, "busy: in use by another program"},
        {ERROR_INVALID_FUNCTION, PortAccess::NotSerial, "not a serial port"},
        {ERROR_GEN_FAILURE, PortAccess::Failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const led::PortCheck check = led::ClassifyOpenError("COM3", c.error);
        EXPECT_EQ(check.access, c.access);
        EXPECT_EQ(check.error, c.error);
        if (*c.text != '\0') {
            EXPECT_EQ(check.text, c.text);
        } else {
            EXPECT_FALSE(check.text.empty());
            EXPECT_NE(check.text, "failed");
        }
    }
}

TEST(WindowsPortInfo, AnAbsentPortIsToldWithoutAnOpen) {
    for (const char* name : {"COM199", "\\\\.\\COM199"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(led::CheckPortNode(name).access, PortAccess::Absent);
        EXPECT_EQ(led::CheckPortAccess(name).access, PortAccess::Absent);
        const led::PortInfo info = led::DescribePort(name);
        EXPECT_EQ(info.path, name);
        EXPECT_TRUE(info.vendorId.empty());
    }
}

} // namespace

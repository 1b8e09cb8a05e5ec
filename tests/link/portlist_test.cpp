// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "portlist.h"

namespace {

namespace fs = std::filesystem;

// A fake /sys/class/tty and /dev in a directory of the test's own.
class PortListTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ledprog-ports-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        sys_ = root_ / "sys";
        dev_ = root_ / "dev";
        fs::create_directories(sys_);
        fs::create_directories(dev_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A tty entry: with or without a device link, optionally a type file, and its
    // /dev node as a character device (a link to /dev/null), a plain file, or none.
    enum class Node { Char, File, None };
    void Tty(const std::string& name, bool device, const char* type = nullptr,
             Node node = Node::Char) {
        const auto dir = sys_ / name;
        fs::create_directories(dir);
        if (device) {
            fs::create_directory_symlink("../../devices/platform/serial8250", dir / "device");
        }
        if (type != nullptr) {
            std::ofstream(dir / "type") << type;
        }
        if (node == Node::Char) {
            fs::create_symlink("/dev/null", dev_ / name);
        } else if (node == Node::File) {
            std::ofstream(dev_ / name) << "";
        }
    }
    std::string Dev(const std::string& name) const { return (dev_ / name).string(); }

    fs::path root_, sys_, dev_;
};

TEST_F(PortListTest, ListsRealSerialDevicesInFixedOrder) {
    Tty("ttyS10", true, "4\n");
    Tty("ttyS2", true, "4\n");
    Tty("ttyS0", true, "4\n");
    Tty("ttyS1", true, "0\n");               // phantom 8250 port
    Tty("ttyS3", true, nullptr, Node::None); // no node in /dev
    Tty("ttyS4", true, "4", Node::File);     // node is not a character device
    Tty("ttyTHS1", true);
    Tty("ttymxc2", true);
    Tty("ttyXRUSB0", true);
    Tty("ttyAMA0", true);
    Tty("ttyACM1", true);
    Tty("ttyUSB0", true);
    Tty("ttyUSB1", false); // no device link
    Tty("tty0", false);
    Tty("tty5", true);
    Tty("ttySAC0", true);  // a prefix we do not know
    Tty("ttyUSB", true);   // no number
    Tty("ttyUSB2a", true); // not only a number
    Tty("console", true);
    Tty("ptmx", false);

    EXPECT_EQ(led::ListSerialPorts(sys_, dev_),
              (std::vector<std::string>{Dev("ttyS0"), Dev("ttyS2"), Dev("ttyS10"), Dev("ttyUSB0"),
                                        Dev("ttyACM1"), Dev("ttyAMA0"), Dev("ttyXRUSB0"),
                                        Dev("ttymxc2"), Dev("ttyTHS1")}));
}

TEST_F(PortListTest, MissingSysfsGivesNoPorts) {
    EXPECT_TRUE(led::ListSerialPorts(root_ / "absent", dev_).empty());
}

TEST(PortListSplitTest, PathsAndUrlsInOrder) {
    struct Case {
        const char* value;
        std::vector<std::string> ports;
    };
    const Case cases[] = {
        {"", {}},
        {":", {}},
        {"/dev/pts/3", {"/dev/pts/3"}},
        {"/dev/ttyUSB1:/dev/ttyS0", {"/dev/ttyUSB1", "/dev/ttyS0"}},
        {"::/dev/a::/dev/b:", {"/dev/a", "/dev/b"}},
        // A URL's colons are its own: the list is separated by semicolons or blanks.
        {"rfc2217://sign1:2000", {"rfc2217://sign1:2000"}},
        {"/dev/ttyUSB0;rfc2217://[::1]:2000;;socket://10.0.0.7:4001",
         {"/dev/ttyUSB0", "rfc2217://[::1]:2000", "socket://10.0.0.7:4001"}},
        {"/dev/ttyS0 socket://sign:3000\n", {"/dev/ttyS0", "socket://sign:3000"}},
        {"/dev/ttyS0;/dev/ttyS1", {"/dev/ttyS0", "/dev/ttyS1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(led::SplitPortList(c.value), c.ports) << c.value;
    }
}

// ctest runs each test in a process of its own, so changing the environment is local.
TEST(PortListEnvironmentTest, VariableReplacesTheKernelList) {
    ASSERT_EQ(::setenv(led::kPortsVariable, "/dev/pts/9:/dev/ttyUSB4", 1), 0);
    EXPECT_EQ(led::SerialPorts(), (std::vector<std::string>{"/dev/pts/9", "/dev/ttyUSB4"}));
    ASSERT_EQ(::setenv(led::kPortsVariable, "", 1), 0);
    EXPECT_TRUE(led::SerialPorts().empty());
    ::unsetenv(led::kPortsVariable);
}

} // namespace

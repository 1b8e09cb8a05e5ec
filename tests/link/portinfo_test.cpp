// SPDX-License-Identifier: GPL-3.0-or-later
// What the system tells of a port: whether it can be opened (and why not), and
// which driver and adapter stand behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "commport.h"
#include "emulator.h"
#include "portinfo.h"

namespace {

using led::PortAccess;
namespace fs = std::filesystem;
namespace sim = led::sim;

// The line settings of a terminal, read without changing them; nothing when it
// cannot be opened.
std::optional<termios> SettingsOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    const bool ok = fd >= 0 && ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    return ok ? std::optional<termios>(tio) : std::nullopt;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

class PortInfoTest : public testing::Test {
  protected:
    PortInfoTest() {
        dir = fs::temp_directory_path() / ("ledprog-portinfo-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "plain") << "not a tty";
        ::mkfifo((dir / "fifo").c_str(), 0600);
    }
    ~PortInfoTest() override { fs::remove_all(dir); }

    fs::path dir;
    sim::Emulator emulator{sim::Receiver()};
};

TEST_F(PortInfoTest, CheckPortAccessClassifiesEveryKindOfPath) {
    const std::string pty = emulator.PortPath();
    struct Case {
        std::string what;
        std::string path;
        bool held; // a TCommPort holds the port meanwhile
        PortAccess access;
        int error;
        std::string text;
    };
    const Case cases[] = {
        {"missing", (dir / "ttyUSB9").string(), false, PortAccess::Absent, ENOENT,
         "no such device"},
        {"regular file", (dir / "plain").string(), false, PortAccess::NotSerial, ENOTTY,
         "not a serial port"},
        {"folder", dir.string(), false, PortAccess::NotSerial, ENOTTY, "not a serial port"},
        {"fifo", (dir / "fifo").string(), false, PortAccess::NotSerial, ENOTTY,
         "not a serial port"},
        {"character device that is no tty", "/dev/null", false, PortAccess::NotSerial, ENOTTY,
         "not a serial port"},
        {"free pseudo-terminal", pty, false, PortAccess::Ok, 0, "ok"},
        {"pseudo-terminal held by the programmer", pty, true, PortAccess::Busy, -1,
         "busy: in use by another program"},
        {"free again", pty, false, PortAccess::Ok, 0, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<led::TCommPort> holder;
        if (c.held) {
            holder.emplace();
            holder->Reopen(19200, c.path);
        }
        // The first check meets the pseudo-terminal's cooked settings, which the
        // programmer's open would make raw: the check must leave them.
        const auto before = c.access == PortAccess::Ok ? SettingsOf(c.path) : std::nullopt;
        const led::PortCheck check = led::CheckPortAccess(c.path);
        if (before) {
            const auto after = SettingsOf(c.path);
            ASSERT_TRUE(after);
            EXPECT_TRUE(SameSettings(*before, *after));
        }
        EXPECT_EQ(check.access, c.access);
        EXPECT_EQ(check.text, c.text);
        if (c.error >= 0) {
            EXPECT_EQ(check.error, c.error);
        } else {
            // Refused by the exclusive mode (EBUSY), or for root by the lock.
            EXPECT_TRUE(check.error == EBUSY || check.error == EWOULDBLOCK) << check.error;
        }
        EXPECT_TRUE(check.group.empty());
        // The receiver commands' look at the node says the same without opening,
        // except that only an open tells a busy port.
        const led::PortCheck node = led::CheckPortNode(c.path);
        EXPECT_EQ(node.access, c.held ? PortAccess::Ok : c.access);
    }
}

TEST_F(PortInfoTest, NodeWithoutPermissionNamesItsGroup) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: permission bits do not keep root out of a device "
                        "(the wording is checked with OpenFailureHint in the device tests)";
    }
    // The pseudo-terminal belongs to this user, who can take the permission away.
    const std::string pty = emulator.PortPath();
    struct stat node {};
    ASSERT_EQ(::stat(pty.c_str(), &node), 0);
    const group* owner = ::getgrgid(node.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::string name = owner->gr_name;
    ASSERT_EQ(::chmod(pty.c_str(), 0), 0);
    const led::PortCheck check = led::CheckPortAccess(pty);
    ::chmod(pty.c_str(), node.st_mode & 07777);
    EXPECT_EQ(check.access, PortAccess::Permission);
    EXPECT_EQ(check.error, EACCES);
    EXPECT_EQ(check.group, name);
    EXPECT_EQ(check.text, led::PortAccessText(PortAccess::Permission, name));
}

// Joining a group is advised only where the group holds the serial ports alone;
// root, tty and the like would give far more than the port.
TEST(PortAccessTextTest, AdvisesJoiningOnlyTheSerialPortGroups) {
    const std::string join = "permission denied: join the group ";
    const std::string rule = "permission denied: the port belongs to the group ";
    const struct {
        std::string group;
        std::string text;
    } cases[] = {
        {"dialout", join + "dialout (sudo usermod -aG dialout $USER), then log in again"},
        {"uucp", join + "uucp (sudo usermod -aG uucp $USER), then log in again"},
        {"root", rule + "root, which gives far more than this port; give this user the port "
                        "with a udev rule instead (README: Serial ports)"},
        {"tty", rule + "tty, which gives far more than this port; give this user the port "
                       "with a udev rule instead (README: Serial ports)"},
        {"1001", rule + "1001, which gives far more than this port; give this user the port "
                        "with a udev rule instead (README: Serial ports)"},
        {"", "permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(led::PortAccessText(PortAccess::Permission, c.group), c.text);
        EXPECT_EQ(c.text.find("usermod -aG root"), std::string::npos);
    }
}

TEST_F(PortInfoTest, PortsWithoutADeviceAreDescribedByTheirPathAlone) {
    const std::string paths[] = {emulator.PortPath(), (dir / "ttyUSB9").string(),
                                 (dir / "plain").string(), "/dev/null"};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const led::PortInfo info = led::DescribePort(path);
        EXPECT_EQ(info.path, path);
        EXPECT_EQ(info.driver, "");
        EXPECT_EQ(info.vendorId, "");
        EXPECT_EQ(info.productId, "");
        EXPECT_EQ(info.vendor, "");
        EXPECT_EQ(info.product, "");
        EXPECT_EQ(info.serial, "");
    }
}

TEST_F(PortInfoTest, BuiltInSerialPortNamesItsDriver) {
    const std::string path = "/dev/ttyS0";
    if (!fs::exists(path)) {
        GTEST_SKIP() << "this machine has no " << path;
    }
    const led::PortInfo info = led::DescribePort(path);
    EXPECT_EQ(info.path, path);
    EXPECT_NE(info.driver, "");
    // Not the serial core's generic port driver, which tells nothing.
    EXPECT_NE(info.driver, "port");
    EXPECT_EQ(info.vendorId, ""); // no USB adapter
}

} // namespace

// A port named by URL is checked by its URL alone: a good one is Ok (the connect
// tells the rest), a bad one Failed with the reason; never a look at a file, even
// where a file of that name exists.
TEST(PortUrlCheckTest, UrlsAreCheckedWithoutTheFileSystem) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ledprog-url-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "rfc2217:");
    struct Case {
        std::string name;
        led::PortAccess access;
        std::string text;
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:4001", led::PortAccess::Ok, "ok"},
        {"socket://[::1]:4001", led::PortAccess::Ok, "ok"},
        {"rfc2217://127.0.0.1", led::PortAccess::Failed, "no port after the host (HOST:PORT)"},
        {"telnet://127.0.0.1:23", led::PortAccess::Failed,
         "unknown scheme \"telnet\" (rfc2217:// or socket://)"},
        // A relative path that exists as a folder here: still the URL's check.
        {"rfc2217://", led::PortAccess::Failed, "no host and port after rfc2217://"},
    };
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& check : {led::CheckPortNode(c.name), led::CheckPortAccess(c.name)}) {
            EXPECT_EQ(check.access, c.access);
            EXPECT_EQ(check.text, c.text);
        }
    }
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows port list: the string values of a registry key in the registry's
// order, and LEDPROG_PORTS in its place.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "portlist.h"
#include "portlist_win32.h"

namespace {

using Names = std::vector<std::string>;

// A key of the current user's that stands in for SERIALCOMM, removed afterwards.
class RegistryPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        subkey_ = "Software\\ledprog-test\\SERIALCOMM-" + std::to_string(::GetCurrentProcessId());
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        ::RegCloseKey(key_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\ledprog-test");
    }
    void String(const char* name, const std::string& value) {
        ASSERT_EQ(::RegSetValueExA(key_, name, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
    }
    Names List() { return led::RegistryPortNames(led::RegistryRoot::CurrentUser, subkey_); }

    std::string subkey_;
    HKEY key_ = nullptr;
};

TEST_F(RegistryPorts, TheValuesDataInTheRegistrysOrder) {
    // Named as Windows names them; the data, not the names, are the ports, and
    // their order is the registry's (by creation on Windows, by name under Wine:
    // the same here), not the names' own order.
    String("\\Device\\Serial0", "COM12");
    String("\\Device\\Serial1", "COM2");
    String("\\Device\\VCP0", "COM1");
    EXPECT_EQ(List(), (Names{"COM12", "COM2", "COM1"}));
}

TEST_F(RegistryPorts, ValuesThatNameNoPortAreLeftOut) {
    String("\\Device\\Serial0", "COM3");
    const DWORD number = 7;
    ASSERT_EQ(::RegSetValueExA(key_, "number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                               sizeof number),
              ERROR_SUCCESS);
    String("empty", "");
    // A string stored without its terminating zero still names its port whole.
    ASSERT_EQ(
        ::RegSetValueExA(key_, "unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM4"), 4),
        ERROR_SUCCESS);
    EXPECT_EQ(List(), (Names{"COM3", "COM4"}));
}

TEST_F(RegistryPorts, AnEmptyKeyListsNothing) {
    EXPECT_TRUE(List().empty());
}

TEST(RegistryPortList, AMissingKeyListsNothingAndIsNotCreated) {
    EXPECT_TRUE(
        led::RegistryPortNames(led::RegistryRoot::CurrentUser, "Software\\ledprog-absent\\X")
            .empty());
    HKEY key = nullptr;
    EXPECT_NE(::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ledprog-absent", 0, KEY_READ, &key),
              ERROR_SUCCESS);
}

TEST(RegistryPortList, TheSystemsListIsSerialComm) {
    EXPECT_EQ(led::SystemPorts(),
              led::RegistryPortNames(led::RegistryRoot::LocalMachine, led::kSerialCommKey));
}

TEST(RegistryPortList, LedprogPortsReplacesTheRegistrysList) {
    ASSERT_EQ(::_putenv_s(led::kPortsVariable, "COM9:COM3"), 0);
    EXPECT_EQ(led::SerialPorts(), (Names{"COM9", "COM3"}));
    ASSERT_EQ(::_putenv_s(led::kPortsVariable, ""), 0); // removes it
    EXPECT_EQ(led::SerialPorts(), led::SystemPorts());
}

} // namespace

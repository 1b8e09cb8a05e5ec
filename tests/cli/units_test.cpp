// SPDX-License-Identifier: GPL-3.0-or-later
// Parts of the companion that no run of the program can show reliably: the names
// of its per-port files for every kind of port, and how interrupt requests that
// arrive on threads of their own (as Windows delivers Ctrl+C) are handed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "interrupt.h"
#include "stops.h"

namespace {

using led::cli::InterruptRequest;
using led::cli::PortFileName;
using led::cli::RequestDispatch;
using led::cli::Stops;
using namespace std::chrono_literals;

// Each case: a port as it may be listed or given, and the stem of its files
// (read --all gives <stem>.tbl, a backup <stem>-<UTC time>.tbl).
TEST(CliPortFileName, NoPortGivesAWindowsDeviceNameOrACharacterWindowsRefuses) {
    const std::pair<std::string, std::string> cases[] = {
        // Today's names where nothing is wrong with them.
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/pts/3", "pts-3"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00", "serial-by-id-usb-FTDI_FT232R-if00"},
        {"COM10", "COM10"},
        {"\\\\.\\COM10", "COM10"},
        {"ttyS0", "ttyS0"},
        // Windows' device names, in any case, with or without an extension.
        {"COM1", "COM1_"},
        {"COM9", "COM9_"},
        {"\\\\.\\COM3", "COM3_"},
        {"com4", "com4_"},
        {"LPT1", "LPT1_"},
        {"lpt9", "lpt9_"},
        {"CON", "CON_"},
        {"prn", "prn_"},
        {"Aux", "Aux_"},
        {"NUL", "NUL_"},
        {"/dev/nul", "nul_"},
        {"NUL.port", "NUL_.port"},
        {"COM1.2", "COM1_.2"},
        {"CON .x", "CON_ .x"},
        {"COM\xC2\xB9", "COM\xC2\xB9_"},
        // Not device names.
        {"COM0", "COM0"},
        {"LPT", "LPT"},
        {"CONSOLE", "CONSOLE"},
        {"nul-1", "nul-1"},
        // Remote ports, and characters Windows refuses.
        {"rfc2217://host:4001", "rfc2217-host-4001"},
        {"socket://10.0.0.7:2001", "socket-10.0.0.7-2001"},
        {"rfc2217://[fe80::1]:4001", "rfc2217-[fe80--1]-4001"},
        {"a<b>c\"d|e?f*g", "a_b_c_d_e_f_g"},
        {"tab\there\x1F"
         "end",
         "tab_here_end"},
        {"/dev/", "port"},
        {"", "port"},
    };
    for (const auto& [port, stem] : cases) {
        EXPECT_EQ(PortFileName(port), stem) << port;
    }
}

// Events in the order they happened, from any thread; a test waits for one.
class Log {
  public:
    void Add(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    void WaitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return Has(event); });
    }
    // Gives another thread the time to do what it must not: true if it did.
    bool Within(std::chrono::milliseconds time, const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, time, [&] { return Has(event); });
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    bool Has(const std::string& event) const {
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

const InterruptRequest kCtrlC{"Ctrl+C", 130};

// Two Ctrl+C, each on a thread of its own: the second is handed on only once the
// handler of the first has returned, numbered 2.
TEST(CliRequestDispatch, HandsOneRequestAtATimeInOrder) {
    Log log;
    RequestDispatch dispatch([&](const InterruptRequest&, int count) {
        log.Add("enter " + std::to_string(count));
        if (count == 1) {
            log.WaitFor("second delivered");
            log.Within(300ms, "enter 2");
        }
        log.Add("leave " + std::to_string(count));
    });
    std::thread first([&] { dispatch.Deliver(kCtrlC); });
    log.WaitFor("enter 1");
    std::thread second([&] {
        log.Add("second delivered");
        dispatch.Deliver(kCtrlC);
    });
    first.join();
    second.join();
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"enter 1", "second delivered", "leave 1",
                                                      "enter 2", "leave 2"}));
}

// The watch is torn down while a handler runs: the teardown waits for it, and no
// request is handed on after it.
TEST(CliRequestDispatch, CloseWaitsForARunningHandlerAndHandsNoMore) {
    Log log;
    RequestDispatch dispatch([&](const InterruptRequest&, int) {
        log.Add("enter");
        log.WaitFor("closing");
        log.Within(300ms, "closed");
        log.Add("leave");
    });
    std::thread request([&] { EXPECT_TRUE(dispatch.Deliver(kCtrlC)); });
    log.WaitFor("enter");
    std::thread close([&] {
        log.Add("closing");
        dispatch.Close();
        log.Add("closed");
    });
    request.join();
    close.join();
    EXPECT_FALSE(dispatch.Deliver(kCtrlC));
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"enter", "closing", "leave", "closed"}));
}

// Whichever request's handler runs first, a stop is never seen without its
// status: the exit status after an interrupt is never 0.
TEST(CliStops, EveryRequestSetsTheStatusBeforeAStopShows) {
    for (const int count : {1, 2}) {
        SCOPED_TRACE(count);
        Stops stops(true);
        stops.SetSay([](const std::string&) {});
        stops.Handle(kCtrlC, count);
        EXPECT_TRUE(stops.Asked());
        EXPECT_EQ(stops.Status(), 130);
        EXPECT_EQ(stops.Name(), "Ctrl+C");
    }
}

// A later request that is not the first one again is named with the first: "SIGTERM
// again" after a Ctrl-C would claim a SIGTERM that was never sent.
TEST(CliStops, ALaterRequestIsNamedWithTheFirst) {
    const led::cli::InterruptRequest sigint{"SIGINT", 130};
    const led::cli::InterruptRequest sigterm{"SIGTERM", 143};
    const struct {
        led::cli::InterruptRequest second;
        std::string said;
    } cases[] = {
        {sigint, "SIGINT again: stopping at once."},
        {sigterm, "SIGTERM after SIGINT: stopping at once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        Stops stops(true);
        std::vector<std::string> said;
        stops.SetSay([&said](const std::string& text) { said.push_back(text); });
        stops.Handle(sigint, 1);
        stops.Handle(c.second, 2);
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[1], c.said);
        EXPECT_EQ(stops.Status(), 130);
    }
}

} // namespace

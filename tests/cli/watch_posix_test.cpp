// SPDX-License-Identifier: GPL-3.0-or-later
// The watch of interrupt requests on Linux, in a child process of its own: it is
// suspended and continued as a shell's job would be.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "interrupt.h"

namespace {

using led::cli::InterruptRequest;
using led::cli::InterruptWatch;
using namespace std::chrono_literals;

// A stop sent to a suspended job (bash's `kill %1` sends SIGTERM, then SIGCONT) is
// handled before Suspend() returns: a write suspended where every bank is whole
// must see the stop before it erases the next bank, not race it.
TEST(CliInterruptWatch, ARequestWhileSuspendedIsHandledBeforeTheProgramGoesOn) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A job of its own, as a shell makes it: only then does SIGTSTP stop it.
        ::setpgid(0, 0);
        std::atomic<bool> handled{false};
        int seen = 2;
        {
            InterruptWatch watch([&](const InterruptRequest& request, int) {
                // A handler that takes its time: Suspend() waits for it all the same.
                std::this_thread::sleep_for(200ms);
                handled = request.status == 128 + SIGTERM;
            });
            watch.Suspend();
            seen = handled ? 0 : 1;
        }
        ::_exit(seen);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the child did not suspend";
    ::kill(child, SIGTERM);
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the program went on before the stop was handled";
}

} // namespace
